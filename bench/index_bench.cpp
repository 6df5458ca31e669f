// bench/index_bench.cpp — indexes the directory trees named on the command
// line exactly as an index run does (verbosity 0) and prints the regular
// files under them and their bytes, seconds, MB/s and peak memory.
//   index_bench OUTPUT_INDEX DIR...
#include "config/settings.h"
#include "driver/command_line.h"
#include "sources/data_source.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::chrono::steady_clock::time_point start_time;
std::vector<std::string> roots;

void report() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    long long bytes = 0;
    long documents = 0;
    std::error_code ignored;
    for (const std::string& root : roots)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
            if (entry.is_regular_file(ignored)) {
                ++documents;
                bytes += static_cast<long long>(entry.file_size(ignored));
            }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // CPU seconds as well: on a busy machine the wall clock says little.
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("documents: %ld\ninput bytes: %lld\nseconds: %.2f (CPU %.2f)\nMB/s: %.1f (per CPU second %.1f)\n"
                "peak memory: %.1f MB\n",
                documents, bytes, seconds, cpu, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
                cpu > 0 ? bytes / 1e6 / cpu : 0.0, usage.ru_maxrss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: index_bench OUTPUT_INDEX DIR...\n");
        return 2;
    }
    static fyndo::Reporter reporter;
    fyndo::install_out_of_memory_handler(reporter);
    fyndo::CommandLineState state;
    state.index_requested = true;
    state.dirs_given = true;
    state.index_files_given = true;
    fyndo::settings.verbosity = 0;
    fyndo::settings.selected_source = &fyndo::data_sources[0];
    fyndo::settings.index_files = {argv[1]};
    for (int i = 2; i < argc; ++i) fyndo::settings.index_dirs.push_back(argv[i]);
    roots.assign(argv + 2, argv + argc);
    start_time = std::chrono::steady_clock::now();
    std::atexit(report);
    try {
        return fyndo::run_index_mode(state, reporter);
    } catch (const fyndo::Error& error) {
        return fyndo::report_error(error, reporter);
    }
}
