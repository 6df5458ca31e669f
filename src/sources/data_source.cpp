// sources/data_source.cpp — the source table.
#include "sources/data_source.h"

#include "sources/crawler.h"

namespace fyndo {

namespace {

// Both functions give a source's directive parser the signature the table needs, passing on only
// that source's part of SourceSettings.
int fs_handle_config_line(SourceSettings& source_settings, const std::string& line) {
    return take_file_rule_line(source_settings.file_rules, line);
}

int http_take_config_line(SourceSettings& source_settings, const std::string& line) {
    return http_handle_config_line(source_settings.crawler, line);
}

}  // namespace

// A caller tests check_root before calling it: the crawler has none and finds a bad start URL
// while crawling.
const IndexingDataSource data_sources[] = {
    {"File-System", "fs", fs_index_roots, fs_handle_config_line, fs_check_root},
    {"HTTP-Crawler", "http", http_index_roots, http_take_config_line, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace fyndo
