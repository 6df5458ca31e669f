// merge/merge.cpp — placeholder until the merge lands.
#include "merge/merge.h"

#include "support/support.h"

namespace fyndo {

void merge_indexes(const std::string&, const std::string&, const std::string&) {
    fatal_error("Merging is not built yet.");
}

}  // namespace fyndo
