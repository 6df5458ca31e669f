// sources/fs_source.cpp — placeholder until the file-system walk lands.
#include "sources/data_source.h"
#include "support/support.h"

namespace fyndo {

void fs_index_root(const std::string&) { fatal_error("Indexing is not built yet."); }

}  // namespace fyndo
