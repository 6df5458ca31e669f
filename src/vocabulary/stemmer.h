// vocabulary/stemmer.h — suffix stripping for English words.
// With UseStemming on, every indexed word is reduced to its stem, and a
// search of a stemmed index stems each query word the same way.  The
// stemmer works in place, allocates nothing and never lengthens a word.
#pragma once

#include <string>
#include <string_view>

namespace fyndo {

// The steps of the stemmer, in the order stem_word applies them (step 1b1
// only after rule 106 or 107 of step 1b).
enum class StemStep { step_1a, step_1b, step_1b1, step_1c, step_2, step_3, step_4, step_5a, step_5b };

// Stems a word in place, folding A to Z on the way.  False when it holds a
// byte other than an ASCII letter: the word is then left as it was, except
// that the letters before that byte have been folded.  The empty word passes.
bool stem_word(std::string& word);

// Applies the first rule of one step whose ending matches and whose
// conditions hold for the stem; stem_word takes each step this way.  Rule
// numbers run 101-123 for step 1, then 2xx to 5xx by step.  `last` is the
// position of the word's last byte in word (-1 for none) and moves with the
// change; the bytes after it are not looked at, and at least one must be
// there for step 1b1, which may lengthen a word by one.  Returns the rule's
// number, or 0 when none applied.
int apply_stem_step(StemStep step, char* word, int& last);

// Number of vowel-to-consonant changes along the letters ("y" is a vowel
// after a consonant, a consonant at the start or after a vowel).
int word_measure(std::string_view text);
bool stem_has_vowel(std::string_view stem);
bool stem_ends_cvc(std::string_view stem);
bool stem_needs_e(std::string_view stem);
bool stem_drops_e(std::string_view stem);

}  // namespace fyndo
