// sources/data_source.cpp — the source table.
#include "sources/data_source.h"

namespace fyndo {

const IndexingDataSource data_sources[] = {
    {"File-System", "fs", fs_index_root, fs_handle_config_line, fs_check_root},
    {"HTTP-Crawler", "http", http_index_root, http_handle_config_line, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace fyndo
