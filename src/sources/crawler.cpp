// sources/crawler.cpp — placeholder until the crawler lands.
#include "sources/data_source.h"
#include "support/support.h"

namespace fyndo {

void http_index_root(const std::string&) { fatal_error("The HTTP crawler is not built yet."); }
int http_handle_config_line(const std::string&) { return 0; }

}  // namespace fyndo
