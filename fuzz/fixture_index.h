// fuzz/fixture_index.h — the small valid index files the search and merge
// targets read beside their fuzzed input, and the search options a fuzz
// input's flag byte turns on.
#pragma once

#include <string>

namespace fuzz {

// Builds (once per process) an index of a few fixed documents with meta
// names, properties and comments; stemmed or not.  Gives its path.
const std::string& fixture_index(bool stemmed);

// Declares the meta names the fixture uses and sets the search options the
// flag bits select: display property, delimiter, a hit limit.
void apply_search_flags(unsigned flags);

}  // namespace fuzz
