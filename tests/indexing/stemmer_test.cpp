// Tests of the stemmer: every rule of every table, whole words through all
// steps, and the measure and stem conditions.
#include "indexing/stemmer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fyndo {
namespace {

// One table applied to one word: which rule fires and what is left.
TEST(ApplyStemRules, EveryRuleFires) {
    // `rule` is the number apply_stem_rules must return, with 0 for a word that no rule of the
    // table fits; such a word must come back unchanged. The number matters besides the text:
    // "caress" keeps its letters under rule 103, which the result alone could not tell from no
    // rule at all.
    struct Case {
        const StemRule* table;
        const char* word;
        int rule;
        const char* result;
    } cases[] = {
        {STEP_1A_RULES, "caresses", 101, "caress"},
        {STEP_1A_RULES, "ponies", 102, "poni"},
        {STEP_1A_RULES, "caress", 103, "caress"},
        {STEP_1A_RULES, "cats", 104, "cat"},
        {STEP_1A_RULES, "s", 104, ""},
        {STEP_1B_RULES, "agreed", 105, "agree"},
        {STEP_1B_RULES, "plastered", 106, "plaster"},
        {STEP_1B_RULES, "motoring", 107, "motor"},
        {STEP_1B_RULES, "sing", 0, "sing"},
        {STEP_1B1_RULES, "conflat", 108, "conflate"},
        {STEP_1B1_RULES, "troubl", 109, "trouble"},
        {STEP_1B1_RULES, "siz", 110, "size"},
        {STEP_1B1_RULES, "grabb", 111, "grab"},
        {STEP_1B1_RULES, "padd", 112, "pad"},
        {STEP_1B1_RULES, "stuff", 113, "stuf"},
        {STEP_1B1_RULES, "bragg", 114, "brag"},
        {STEP_1B1_RULES, "hemm", 115, "hem"},
        {STEP_1B1_RULES, "plann", 116, "plan"},
        {STEP_1B1_RULES, "hopp", 117, "hop"},
        {STEP_1B1_RULES, "starr", 118, "star"},
        {STEP_1B1_RULES, "fitt", 119, "fit"},
        {STEP_1B1_RULES, "poww", 120, "pow"},
        {STEP_1B1_RULES, "faxx", 121, "fax"},
        {STEP_1B1_RULES, "fil", 122, "file"},
        {STEP_1B1_RULES, "fail", 0, "fail"},
        {STEP_1C_RULES, "happy", 123, "happi"},
        {STEP_1C_RULES, "sky", 0, "sky"},
        {STEP_2_RULES, "relational", 203, "relate"},
        {STEP_2_RULES, "conditional", 204, "condition"},
        {STEP_2_RULES, "valenci", 205, "valence"},
        {STEP_2_RULES, "hesitanci", 206, "hesitance"},
        {STEP_2_RULES, "digitizer", 207, "digitize"},
        {STEP_2_RULES, "conformabli", 208, "conformable"},
        {STEP_2_RULES, "radicalli", 209, "radical"},
        {STEP_2_RULES, "differentli", 210, "different"},
        {STEP_2_RULES, "vileli", 211, "vile"},
        {STEP_2_RULES, "analogousli", 213, "analogous"},
        {STEP_2_RULES, "vietnamization", 214, "vietnamize"},
        {STEP_2_RULES, "predication", 215, "predicate"},
        {STEP_2_RULES, "operator", 216, "operate"},
        {STEP_2_RULES, "feudalism", 217, "feudal"},
        {STEP_2_RULES, "decisiveness", 218, "decisive"},
        {STEP_2_RULES, "hopefulnes", 219, "hopeful"},
        {STEP_2_RULES, "callousness", 220, "callous"},
        {STEP_2_RULES, "formaliti", 221, "formal"},
        {STEP_2_RULES, "sensitiviti", 222, "sensitive"},
        {STEP_2_RULES, "sensibiliti", 223, "sensible"},
        {STEP_2_RULES, "hopefulness", 0, "hopefulness"},
        {STEP_2_RULES, "rational", 0, "rational"},
        {STEP_3_RULES, "triplicate", 301, "triplic"},
        {STEP_3_RULES, "formative", 302, "form"},
        {STEP_3_RULES, "formalize", 303, "formal"},
        {STEP_3_RULES, "electriciti", 304, "electric"},
        {STEP_3_RULES, "electrical", 305, "electric"},
        {STEP_3_RULES, "hopeful", 308, "hope"},
        {STEP_3_RULES, "goodness", 309, "good"},
        {STEP_4_RULES, "revival", 401, "reviv"},
        {STEP_4_RULES, "allowance", 402, "allow"},
        {STEP_4_RULES, "inference", 403, "infer"},
        {STEP_4_RULES, "airliner", 405, "airlin"},
        {STEP_4_RULES, "gyroscopic", 406, "gyroscop"},
        {STEP_4_RULES, "adjustable", 407, "adjust"},
        {STEP_4_RULES, "defensible", 408, "defens"},
        {STEP_4_RULES, "irritant", 409, "irrit"},
        {STEP_4_RULES, "replacement", 410, "replac"},
        {STEP_4_RULES, "adjustment", 411, "adjust"},
        {STEP_4_RULES, "dependent", 412, "depend"},
        {STEP_4_RULES, "expansion", 423, "expans"},
        {STEP_4_RULES, "adoption", 424, "adopt"},
        {STEP_4_RULES, "homologou", 415, "homolog"},
        {STEP_4_RULES, "communism", 416, "commun"},
        {STEP_4_RULES, "activate", 417, "activ"},
        {STEP_4_RULES, "angulariti", 418, "angular"},
        {STEP_4_RULES, "homologous", 419, "homolog"},
        {STEP_4_RULES, "effective", 420, "effect"},
        {STEP_4_RULES, "bowdlerize", 421, "bowdler"},
        // "ement" and "ment" fail their measure; "ent" still applies
        {STEP_4_RULES, "agreement", 412, "agreem"},
        // the t of "tion" is not part of the measured stem
        {STEP_4_RULES, "emotion", 0, "emotion"},
        {STEP_5A_RULES, "probate", 501, "probat"},
        {STEP_5A_RULES, "cease", 502, "ceas"},
        {STEP_5A_RULES, "file", 0, "file"},
        {STEP_5B_RULES, "forestall", 503, "forestal"},
        {STEP_5B_RULES, "controll", 0, "controll"},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // An index, not a length: "cats" starts with 3 and must end with 2. It is taken before the
        // resize below, since afterwards it would point at the spare byte instead of the last
        // letter.
        int last = static_cast<int>(word.size()) - 1;
        // One byte is enough for these cases, as a rule that lengthens a word here adds a single
        // "e": "conflat" has 7 letters and "conflate" 8.
        word.resize(word.size() + 1);  // room for a lengthening rule
        int rule = apply_stem_rules(&word[0], last, c.table);
        EXPECT_EQ(rule, c.rule) << c.word;
        // The rules work on the raw buffer and report the new end through `last`, so the string
        // keeps its old size and may hold leftover bytes behind the stem. Only the part up to
        // `last` counts. For "s", rule 104 leaves `last` at -1, and the length of 0 gives the
        // expected empty stem.
        EXPECT_EQ(word.substr(0, static_cast<std::size_t>(last + 1)), c.result) << c.word;
    }
}

// Several tables can shorten one word in turn. "generalizations" loses its "s" (104),
// "generalization" becomes "generalize" (214), then "general" (303), and "gener" (401) is left.
TEST(StemWord, WholeWords) {
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"caresses", "caress"},
        {"ponies", "poni"},
        {"cats", "cat"},
        {"hopping", "hop"},
        {"filing", "file"},
        {"falling", "fall"},
        {"happy", "happi"},
        {"sky", "sky"},
        {"relational", "relat"},
        {"conditional", "condition"},
        {"generalizations", "gener"},
        {"connections", "connect"},
        {"connected", "connect"},
        {"connecting", "connect"},
        {"connection", "connect"},
        // the first rule whose conditions hold wins, even a shorter one
        {"feed", "fe"},
        {"agreed", "agre"},
        {"agreement", "agreem"},
        // conditions are measured without the ending
        {"controlling", "controll"},
        {"emotion", "emotion"},
        // only the listed doubles are undone
        {"revving", "revv"},
        // the step-2 ending is "fulnes"
        {"hopefulness", "hopeful"},
        {"as", "a"},
        {"is", "i"},
        {"ay", "ai"},
        {"s", ""},
        {"", ""},
        {"Running", "run"},
        {"CONNECTIONS", "connect"},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // True means that the word held nothing but letters, not that it changed: "sky" comes back
        // as it was and the empty word is accepted too.
        EXPECT_TRUE(stem_word(word)) << c.word;
        EXPECT_EQ(word, c.stem) << c.word;
    }
}

TEST(StemWord, WordsWithOtherBytesAreNotStemmed) {
    struct Case {
        const char* word;
        // The word as the call leaves it. It is listed apart from the input because a refused word
        // can still be altered by case folding.
        const char* after;
    } cases[] = {
        {"cats1", "cats1"},
        {"don't", "don't"},
        {"caf\xE9s", "caf\xE9s"},
        {"CAts1ING", "cats1ING"},  // letters before the first other byte are folded
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // One byte that is not an ASCII letter is enough to refuse the whole word, wherever it
        // stands, so the plural "s" stays on both "cats1" and "caf\xE9s".
        EXPECT_FALSE(stem_word(word)) << c.word;
        EXPECT_EQ(word, c.after) << c.word;
    }
}

// The measure counts how often a run of vowels is followed by a run of consonants. "trouble" has
// one such pair (ou-bl) and "troubles" two (ou-bl, e-s). A "y" is a vowel after a consonant and a
// consonant otherwise, so "toy" measures 1 and "by" 0.
TEST(StemConditions, MeasureAndStemTests) {
    struct Case {
        const char* text;
        int measure;
    } measures[] = {
        {"", 0},         {"tree", 0},   {"by", 0},        {"trouble", 1}, {"oats", 1},
        {"troubles", 2}, {"private", 2}, {"yell", 1},     {"toy", 1},     {"syzygy", 2},
    };
    for (const auto& m : measures) EXPECT_EQ(word_measure(m.text), m.measure) << m.text;

    // The vowel must be in what is left once the ending is off: "sing" without "ing" is just "s",
    // which is why the 1B table leaves that word alone.
    EXPECT_FALSE(stem_has_vowel(""));
    EXPECT_FALSE(stem_has_vowel("y"));   // y first counts as a consonant
    EXPECT_TRUE(stem_has_vowel("sy"));
    EXPECT_TRUE(stem_has_vowel("a"));

    EXPECT_TRUE(stem_ends_cvc("hop"));
    EXPECT_TRUE(stem_ends_cvc("syl"));   // y may be the middle letter
    EXPECT_FALSE(stem_ends_cvc("how"));  // w, x and y never end one
    EXPECT_FALSE(stem_ends_cvc("box"));
    EXPECT_FALSE(stem_ends_cvc("say"));
    // The last three letters must run consonant, vowel, consonant; here the first of them is a
    // vowel, and "op" below is too short to have three.
    EXPECT_FALSE(stem_ends_cvc("oop"));
    EXPECT_FALSE(stem_ends_cvc("op"));

    // Needs a measure of 1 as well as the consonant-vowel-consonant end. "shopper" has that end in
    // "per" but measures 2. "hopping" still stems to "hop", because rule 117 has already fired on
    // "hopp" and a table applies one rule at most.
    EXPECT_TRUE(stem_needs_e("hop"));
    EXPECT_FALSE(stem_needs_e("shopper"));
    // The argument is the word without its final "e". Both stems measure 1, but "fil" ends
    // consonant-vowel-consonant and so keeps the "e" of "file", while "cease" loses its own.
    EXPECT_TRUE(stem_drops_e("ceas"));
    EXPECT_FALSE(stem_drops_e("fil"));
}

// Stems are remembered by word: a word met again, also after more distinct
// words than are remembered at once, gets the same result and return value.
TEST(StemWord, RepeatedWordsStemAlike) {
    const char* words[] = {"caresses", "Running", "relational", "ab1", "Ab1", "s", "", "hopping"};
    // Text and return value are kept together, since a remembered word has to give back both.
    std::vector<std::pair<std::string, bool>> first;
    for (const char* w : words) {
        std::string word = w;
        bool stemmed = stem_word(word);
        first.emplace_back(word, stemmed);
    }
    for (int n = 0; n < 70000; ++n) {  // more distinct words than are kept
        std::string word;
        // Writes n in base 26, lowest digit first, and stops at four letters rather than at zero,
        // so small numbers are padded with "a": 0 gives "aaaa" and 27 gives "bbaa". Four letters
        // allow 456976 words, so no two of the 70000 are alike.
        for (int v = n; word.size() < 4; v /= 26) word.push_back(static_cast<char>('a' + v % 26));
        stem_word(word);
    }
    // The first round meets the words after the flood of others, the second when they have just
    // been stemmed again.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(words); ++i) {
            std::string word = words[i];
            EXPECT_EQ(stem_word(word), first[i].second) << words[i];
            EXPECT_EQ(word, first[i].first) << words[i];
        }
    }
    // The rounds above only show that the answers agree with each other; these fixed values make
    // sure that the first answers were right.
    EXPECT_EQ(first[0].first, "caress");
    EXPECT_EQ(first[3], std::make_pair(std::string("ab1"), false));
    EXPECT_EQ(first[4], std::make_pair(std::string("ab1"), false));  // letters before the digit folded
}

}  // namespace
}  // namespace fyndo
