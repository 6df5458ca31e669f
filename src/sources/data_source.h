// sources/data_source.h — document sources.
// A source indexes everything reachable from a root the user named and hands
// each accepted document to parse_document as an open DocumentStream.  The
// table data_sources lists the sources in order (the first is the default);
// the driver selects the active one (-S).
#pragma once

#include "indexing/document_stream.h"
#include "support/progress.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace fyndo {

struct IndexingDataSource {
    const char* display_name;   // "File-System", "HTTP-Crawler"
    const char* id;             // "fs", "http"
    // Shows its progress through `progress` (documents, where it is).
    void (*index_root)(const std::string& root, Progress& progress);
    // Nonzero when the line is one of the source's own directives and was taken.
    int (*handle_config_line)(const std::string& line);
    // Ends the run through fatal_error when a root cannot be indexed at all;
    // called for every root before any is indexed.  Null: no such test.
    void (*check_root)(const std::string& root);
};

// The sources in order, ended by an entry whose display_name is null.
extern const IndexingDataSource data_sources[];

// The sources' own operations (file-system source and crawler).
void fs_index_root(const std::string& root, Progress& progress);
int fs_handle_config_line(const std::string& line);
void http_index_root(const std::string& root, Progress& progress);
// The same without a progress line (tests, tools).
inline void fs_index_root(const std::string& root) {
    Progress none;
    fs_index_root(root, none);
}
inline void http_index_root(const std::string& root) {
    Progress none;
    http_index_root(root, none);
}
// A root that does not exist, or a directory or regular file that cannot be
// opened for reading, is fatal; other roots pass (the walk ignores them).
void fs_check_root(const std::string& root);
// Forgets which directories the walk has entered (tests).
void fs_forget_walked_directories();
int http_handle_config_line(const std::string& line);

}  // namespace fyndo
