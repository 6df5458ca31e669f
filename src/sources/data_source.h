// sources/data_source.h — document sources.
// A source indexes everything reachable from the roots the user named and
// hands each accepted document, as an open DocumentStream, to the sink of
// the run.  The table data_sources lists the sources in order (the first is
// the default); the driver selects the active one (-S).
#pragma once

#include "config/settings.h"
#include "indexing/document_stream.h"
#include "sources/file_rules.h"
#include "sources/spider.h"
#include "support/run_listener.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace fyndo {

// The sources' own directives, read from the configuration files by the
// handler of the selected source.
struct SourceSettings {
    FileRules file_rules;     // fs: IndexOnly, FileRules
    CrawlerSettings crawler;  // http: maxdepth, delay, tmpdir, spiderdirectory, equivalentserver
};

struct IndexingDataSource {
    const char* display_name;   // "File-System", "HTTP-Crawler"
    const char* id;             // "fs", "http"
    // Indexes the roots in order, handing every document to sink; shows its
    // progress (documents, where it is) and its warnings to `listener`.
    void (*index_roots)(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                        DocumentSink& sink, RunListener& listener);
    // Nonzero when the line is one of the source's own directives and was taken.
    int (*handle_config_line)(SourceSettings& source_settings, const std::string& line);
    // Ends the run through fatal_error when a root cannot be indexed at all;
    // called for every root before any is indexed.  Null: no such test.
    void (*check_root)(const std::string& root);
};

// The sources in order, ended by an entry whose display_name is null.
extern const IndexingDataSource data_sources[];

// The sources' own operations (file-system source and crawler).
void fs_index_roots(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                    DocumentSink& sink, RunListener& listener);
void http_index_roots(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                      DocumentSink& sink, RunListener& listener);
// A root that does not exist, or a directory or regular file that cannot be
// opened for reading, is fatal; other roots pass (the walk ignores them).
void fs_check_root(const std::string& root);

}  // namespace fyndo
