// search/search.h — running one query against index files and printing the
// plain-text answer ("#" header lines, "err:" lines, hit lines, ".").
#pragma once

#include "support/support.h"

#include <string>

namespace fyndo {

// Prints the whole answer; returns after the closing "." line.  Every
// failure path ends the process itself.
void search_indexes(const std::string& query_text, const StringList& index_files, int structure_filter);

}  // namespace fyndo
