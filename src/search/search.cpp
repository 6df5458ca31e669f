// search/search.cpp — placeholder until the search lands.
#include "search/search.h"

namespace fyndo {

void search_indexes(const std::string&, const StringList&, int) { fatal_error("Searching is not built yet."); }

}  // namespace fyndo
