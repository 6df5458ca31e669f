// vocabulary/stemmer.cpp — the nine rule tables and the walk through them.
// The first rule of a table whose ending matches and whose conditions hold
// wins (a matching rule that fails its conditions lets later, shorter
// endings try), and conditions look at the word without the rule's ending.
#include "vocabulary/stemmer.h"

#include "support/support.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace fyndo {

namespace {

bool is_plain_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Extra conditions a rule may put on its stem.
using StemCondition = bool (*)(std::string_view stem);

// One rule: when the word ends with `ending`, and the rest of the word (the
// stem) has a measure above `min_measure` and meets `condition`, the ending
// is replaced by `replacement`.  An id of 0 ends a table.
struct StemRule {
    int id;
    const char* ending;
    const char* replacement;
    int ending_length_less_one;
    int replacement_length_less_one;
    int min_measure;
    StemCondition condition;
};

#define RULE(id, ending, replacement, measure, condition)                                   \
    StemRule {                                                                               \
        id, ending, replacement, static_cast<int>(sizeof(ending)) - 2,                       \
            static_cast<int>(sizeof(replacement)) - 2, measure, condition                    \
    }
#define END_RULES StemRule{0, "", "", -1, -1, 0, nullptr}

constexpr StemRule STEP_1A_RULES[] = {
    RULE(101, "sses", "ss", -1, nullptr),
    RULE(102, "ies", "i", -1, nullptr),
    RULE(103, "ss", "ss", -1, nullptr),
    RULE(104, "s", "", -1, nullptr),
    END_RULES,
};

constexpr StemRule STEP_1B_RULES[] = {
    RULE(105, "eed", "ee", 0, nullptr),
    RULE(106, "ed", "", -1, stem_has_vowel),
    RULE(107, "ing", "", -1, stem_has_vowel),
    END_RULES,
};

constexpr StemRule STEP_1B1_RULES[] = {
    RULE(108, "at", "ate", -1, nullptr),
    RULE(109, "bl", "ble", -1, nullptr),
    RULE(110, "iz", "ize", -1, nullptr),
    RULE(111, "bb", "b", -1, nullptr),
    RULE(112, "dd", "d", -1, nullptr),
    RULE(113, "ff", "f", -1, nullptr),
    RULE(114, "gg", "g", -1, nullptr),
    RULE(115, "mm", "m", -1, nullptr),
    RULE(116, "nn", "n", -1, nullptr),
    RULE(117, "pp", "p", -1, nullptr),
    RULE(118, "rr", "r", -1, nullptr),
    RULE(119, "tt", "t", -1, nullptr),
    RULE(120, "ww", "w", -1, nullptr),
    RULE(121, "xx", "x", -1, nullptr),
    RULE(122, "", "e", -1, stem_needs_e),
    END_RULES,
};

constexpr StemRule STEP_1C_RULES[] = {
    RULE(123, "y", "i", -1, stem_has_vowel),
    END_RULES,
};

constexpr StemRule STEP_2_RULES[] = {
    RULE(203, "ational", "ate", 0, nullptr),
    RULE(204, "tional", "tion", 0, nullptr),
    RULE(205, "enci", "ence", 0, nullptr),
    RULE(206, "anci", "ance", 0, nullptr),
    RULE(207, "izer", "ize", 0, nullptr),
    RULE(208, "abli", "able", 0, nullptr),
    RULE(209, "alli", "al", 0, nullptr),
    RULE(210, "entli", "ent", 0, nullptr),
    RULE(211, "eli", "e", 0, nullptr),
    RULE(213, "ousli", "ous", 0, nullptr),
    RULE(214, "ization", "ize", 0, nullptr),
    RULE(215, "ation", "ate", 0, nullptr),
    RULE(216, "ator", "ate", 0, nullptr),
    RULE(217, "alism", "al", 0, nullptr),
    RULE(218, "iveness", "ive", 0, nullptr),
    RULE(219, "fulnes", "ful", 0, nullptr),
    RULE(220, "ousness", "ous", 0, nullptr),
    RULE(221, "aliti", "al", 0, nullptr),
    RULE(222, "iviti", "ive", 0, nullptr),
    RULE(223, "biliti", "ble", 0, nullptr),
    END_RULES,
};

constexpr StemRule STEP_3_RULES[] = {
    RULE(301, "icate", "ic", 0, nullptr),
    RULE(302, "ative", "", 0, nullptr),
    RULE(303, "alize", "al", 0, nullptr),
    RULE(304, "iciti", "ic", 0, nullptr),
    RULE(305, "ical", "ic", 0, nullptr),
    RULE(308, "ful", "", 0, nullptr),
    RULE(309, "ness", "", 0, nullptr),
    END_RULES,
};

constexpr StemRule STEP_4_RULES[] = {
    RULE(401, "al", "", 1, nullptr),
    RULE(402, "ance", "", 1, nullptr),
    RULE(403, "ence", "", 1, nullptr),
    RULE(405, "er", "", 1, nullptr),
    RULE(406, "ic", "", 1, nullptr),
    RULE(407, "able", "", 1, nullptr),
    RULE(408, "ible", "", 1, nullptr),
    RULE(409, "ant", "", 1, nullptr),
    RULE(410, "ement", "", 1, nullptr),
    RULE(411, "ment", "", 1, nullptr),
    RULE(412, "ent", "", 1, nullptr),
    RULE(423, "sion", "s", 1, nullptr),
    RULE(424, "tion", "t", 1, nullptr),
    RULE(415, "ou", "", 1, nullptr),
    RULE(416, "ism", "", 1, nullptr),
    RULE(417, "ate", "", 1, nullptr),
    RULE(418, "iti", "", 1, nullptr),
    RULE(419, "ous", "", 1, nullptr),
    RULE(420, "ive", "", 1, nullptr),
    RULE(421, "ize", "", 1, nullptr),
    END_RULES,
};

constexpr StemRule STEP_5A_RULES[] = {
    RULE(501, "e", "", 1, nullptr),
    RULE(502, "e", "", -1, stem_drops_e),
    END_RULES,
};

constexpr StemRule STEP_5B_RULES[] = {
    RULE(503, "ll", "l", 1, nullptr),
    END_RULES,
};

#undef RULE
#undef END_RULES

}  // namespace

int word_measure(std::string_view text) {
    enum { START, VOWEL, CONSONANT } state = START;
    int measure = 0;
    for (char c : text) {
        switch (state) {
            case START:
                state = is_plain_vowel(c) ? VOWEL : CONSONANT;
                break;
            case VOWEL:
                if (!is_plain_vowel(c)) {
                    state = CONSONANT;
                    ++measure;
                }
                break;
            case CONSONANT:
                if (is_plain_vowel(c) || c == 'y') state = VOWEL;
                break;
        }
    }
    return measure;
}

bool stem_has_vowel(std::string_view stem) {
    if (stem.empty()) return false;
    if (is_plain_vowel(stem[0])) return true;
    for (std::size_t i = 1; i < stem.size(); ++i)
        if (is_plain_vowel(stem[i]) || stem[i] == 'y') return true;
    return false;
}

bool stem_ends_cvc(std::string_view stem) {
    std::size_t n = stem.size();
    if (n < 3) return false;
    char last = stem[n - 1], middle = stem[n - 2], first = stem[n - 3];
    return !is_plain_vowel(last) && last != 'w' && last != 'x' && last != 'y' &&
           (is_plain_vowel(middle) || middle == 'y') && !is_plain_vowel(first);
}

bool stem_needs_e(std::string_view stem) { return word_measure(stem) == 1 && stem_ends_cvc(stem); }
bool stem_drops_e(std::string_view stem) { return word_measure(stem) == 1 && !stem_ends_cvc(stem); }

namespace {

// Applies one rule when its ending matches and its conditions hold.
bool try_rule(char* word, int& last, const StemRule& rule) {
    const int length = last + 1;
    const int ending_length = rule.ending_length_less_one + 1;
    if (length < ending_length) return false;
    const int stem_length = length - ending_length;
    // The last letters differ for most rules: test that byte first.
    if (ending_length > 0 && word[last] != rule.ending[ending_length - 1]) return false;
    for (int i = ending_length - 2; i >= 0; --i)
        if (word[stem_length + i] != rule.ending[i]) return false;
    std::string_view stem(word, static_cast<std::size_t>(stem_length));
    if (word_measure(stem) <= rule.min_measure) return false;
    if (rule.condition && !rule.condition(stem)) return false;
    const int replacement_length = rule.replacement_length_less_one + 1;
    std::memcpy(word + stem_length, rule.replacement, static_cast<std::size_t>(replacement_length));
    last = stem_length + replacement_length - 1;
    return true;
}

// Which rules of one step can match a word, by the word's last byte: "a" to
// "z", then NO_LETTER for a word that ends in another byte or is empty,
// where only rules with an empty ending can match.  Slot s holds the rule
// positions order[start[s]] up to order[start[s + 1]], in table order, so
// the first rule that applies is the one a walk down the table would find.
// Built while compiling.
constexpr int NO_LETTER = 26;
constexpr int MAX_SLOT_ENTRIES = 64;

struct StepDispatch {
    unsigned char start[NO_LETTER + 2] = {};
    unsigned char order[MAX_SLOT_ENTRIES] = {};
};

constexpr StepDispatch make_dispatch(const StemRule* rules) {
    StepDispatch dispatch;
    int n = 0;
    for (int slot = 0; slot <= NO_LETTER; ++slot) {
        dispatch.start[slot] = static_cast<unsigned char>(n);
        for (int i = 0; rules[i].id != 0; ++i) {
            const StemRule& rule = rules[i];
            const int ending_length = rule.ending_length_less_one + 1;
            if (ending_length == 0 || (slot < NO_LETTER && rule.ending[ending_length - 1] - 'a' == slot)) {
                if (n == MAX_SLOT_ENTRIES) throw "a step has more rule entries than MAX_SLOT_ENTRIES";
                dispatch.order[n++] = static_cast<unsigned char>(i);
            }
        }
    }
    dispatch.start[NO_LETTER + 1] = static_cast<unsigned char>(n);
    return dispatch;
}

struct Step {
    const StemRule* rules;
    StepDispatch dispatch;
};

// In the order of StemStep.
constexpr Step STEPS[] = {
    {STEP_1A_RULES, make_dispatch(STEP_1A_RULES)}, {STEP_1B_RULES, make_dispatch(STEP_1B_RULES)},
    {STEP_1B1_RULES, make_dispatch(STEP_1B1_RULES)}, {STEP_1C_RULES, make_dispatch(STEP_1C_RULES)},
    {STEP_2_RULES, make_dispatch(STEP_2_RULES)},   {STEP_3_RULES, make_dispatch(STEP_3_RULES)},
    {STEP_4_RULES, make_dispatch(STEP_4_RULES)},   {STEP_5A_RULES, make_dispatch(STEP_5A_RULES)},
    {STEP_5B_RULES, make_dispatch(STEP_5B_RULES)},
};
static_assert(std::size(STEPS) == static_cast<std::size_t>(StemStep::step_5b) + 1, "one entry per StemStep");

// The first rule of a step that applies, as a walk down its table would
// find it.  Inlined into stem_word with each step a constant.
inline int apply_step(const Step& step, char* word, int& last) {
    unsigned slot = NO_LETTER;
    if (last >= 0) {
        slot = static_cast<unsigned>(static_cast<unsigned char>(word[last])) - 'a';
        if (slot > NO_LETTER) slot = NO_LETTER;
    }
    for (int i = step.dispatch.start[slot]; i < step.dispatch.start[slot + 1]; ++i) {
        const StemRule& rule = step.rules[step.dispatch.order[i]];
        if (try_rule(word, last, rule)) return rule.id;
    }
    return 0;
}

const Step& step(StemStep which) { return STEPS[static_cast<int>(which)]; }

}  // namespace

int apply_stem_step(StemStep which, char* word, int& last) { return apply_step(step(which), word, last); }

bool stem_word(std::string& word) {
    for (char& c : word) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (!is_alpha(byte)) return false;
        c = static_cast<char>(fold_lower(byte));
    }
    if (word.empty()) return true;
    // Only step 1b1 lengthens a word, and only after step 1b has shortened
    // it, so every change fits in the word's own bytes.
    char* text = &word[0];
    int last = static_cast<int>(word.size()) - 1;
    apply_step(step(StemStep::step_1a), text, last);
    int rule = apply_step(step(StemStep::step_1b), text, last);
    if (rule == 106 || rule == 107) apply_step(step(StemStep::step_1b1), text, last);
    apply_step(step(StemStep::step_1c), text, last);
    apply_step(step(StemStep::step_2), text, last);
    apply_step(step(StemStep::step_3), text, last);
    apply_step(step(StemStep::step_4), text, last);
    apply_step(step(StemStep::step_5a), text, last);
    apply_step(step(StemStep::step_5b), text, last);
    word.resize(static_cast<std::size_t>(last + 1));
    return true;
}

}  // namespace fyndo
