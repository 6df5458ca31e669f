// indexing/stemmer.h — suffix stripping for English words.
// With UseStemming on, every indexed word is reduced to its stem, and a
// search of a stemmed index stems each query word the same way.  The
// stemmer works in place, allocates nothing and never lengthens a word.
#pragma once

#include <string>
#include <string_view>

namespace fyndo {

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

// The rule tables, applied in the order listed here (step 1b1 only after
// rule 106 or 107 of step 1b).
extern const StemRule STEP_1A_RULES[];
extern const StemRule STEP_1B_RULES[];
extern const StemRule STEP_1B1_RULES[];
extern const StemRule STEP_1C_RULES[];
extern const StemRule STEP_2_RULES[];
extern const StemRule STEP_3_RULES[];
extern const StemRule STEP_4_RULES[];
extern const StemRule STEP_5A_RULES[];
extern const StemRule STEP_5B_RULES[];

// Stems a word in place, folding A to Z on the way.  False when it holds a
// byte other than an ASCII letter: the word is then left as it was, except
// that the letters before that byte have been folded.  The empty word passes.
bool stem_word(std::string& word);

// Applies the first rule of the table whose ending matches and whose
// conditions hold for the stem.  `last` is the position of the word's last
// letter in word (-1 for none) and moves with the change; the bytes after
// it are not looked at.  Returns the rule's id, or 0 when none applied.
int apply_stem_rules(char* word, int& last, const StemRule* rules);

// Number of vowel-to-consonant changes along the letters ("y" is a vowel
// after a consonant, a consonant at the start or after a vowel).
int word_measure(std::string_view text);
bool stem_has_vowel(std::string_view stem);
bool stem_ends_cvc(std::string_view stem);
bool stem_needs_e(std::string_view stem);
bool stem_drops_e(std::string_view stem);

}  // namespace fyndo
