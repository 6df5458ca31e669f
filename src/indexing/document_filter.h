// indexing/document_filter.h — reading a file through its FileFilter: the
// program runs without a shell, its standard input /dev/null, its standard
// output a pipe read here, its standard error discarded, in a process group
// of its own that is killed when it runs over the time limit.  It is always
// waited for, so none is left behind.  Several may run at once, one per
// parsing thread.
#pragma once

#include "config/settings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The most bytes of a filter's output that are indexed (64 MiB); the rest
// is not read, and the filter is ended.
constexpr std::size_t FILTER_OUTPUT_LIMIT = std::size_t{64} << 20;

// The filter whose suffix ends the path, the longest of them when several
// do (".1.gz" before ".gz"); null when none does.  Suffixes compare bytes
// as they are.
const FileFilter* filter_for(const std::vector<FileFilter>& filters, std::string_view path);

// The program's arguments for one file: "%s" in an argument is replaced by
// the path; with no "%s" anywhere the path is appended.
std::vector<std::string> filter_arguments(const FileFilter& filter, const std::string& path);

struct FilterOutput {
    std::string bytes;    // the standard output, at most `limit` bytes
    std::string failure;  // empty when the filter ran and exited with status 0
};

// Runs the filter on the file and gathers its standard output.  It fails
// when it cannot be started, exits with a status other than 0, is ended by
// a signal, or still runs (or holds its output open) after time_limit
// seconds; it is then killed with its process group.  Output past `limit`
// bytes ends the filter too, and is not a failure.
FilterOutput run_filter(const FileFilter& filter, const std::string& path, int time_limit,
                        std::size_t limit = FILTER_OUTPUT_LIMIT);

}  // namespace fyndo
