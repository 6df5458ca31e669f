// indexing/stemmer.cpp — pass-through until the rule tables land.
#include "indexing/stemmer.h"

namespace fyndo {

bool stem_word(std::string&) { return true; }

}  // namespace fyndo
