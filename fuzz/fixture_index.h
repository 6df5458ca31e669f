// fuzz/fixture_index.h — the small valid index files the search and merge
// targets read beside their fuzzed input, and the search options a fuzz
// input's flag byte turns on.
#pragma once

#include <string>

#include "search/answer.h"

namespace fuzz {

// Builds (once per process) an index of a few fixed documents with meta
// names, properties and comments; stemmed or not.  Gives its path.
const std::string& fixture_index(bool stemmed);
// The same documents and two more in Japanese and Chinese, read as UTF-8
// (DocumentEncoding utf-8): its query words are read by that mode.
const std::string& utf8_fixture_index();

// Declares the meta names the fixture uses and sets the search options the
// flag bits select: display property, delimiter, a hit limit.  Gives the
// request to search with.
fyndo::SearchRequest apply_search_flags(unsigned flags, const std::string& query = std::string(),
                                        const fyndo::StringList& files = {}, int structure_filter = 1);

}  // namespace fuzz
