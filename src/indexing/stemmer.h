// indexing/stemmer.h — suffix stripping for English words.
// With UseStemming on, every indexed word is reduced to its stem, and a
// search of a stemmed index stems each query word the same way.
#pragma once

#include <string>

namespace fyndo {

// Stems a lower-case word in place.  False (word unchanged apart from
// folding the letters before the first non-letter) when it holds any byte
// other than an ASCII letter.  Never makes the word longer.
bool stem_word(std::string& word);

}  // namespace fyndo
