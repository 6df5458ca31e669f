// support/entities.h — HTML character references inside single words.
// Document words (before case folding) and query words (after it) pass
// through convert_entities, so a word written with references and the same
// word written with plain Latin-1 bytes index and search alike.
#pragma once

#include <string>
#include <string_view>

namespace fyndo {

// The converted word; the word itself when it holds no '&' or is longer
// than settings.max_word_limit.
std::string convert_entities(std::string_view word);
// Converts in place; cheap when the word holds no '&'.
void convert_entities_in_place(std::string& word);

}  // namespace fyndo
