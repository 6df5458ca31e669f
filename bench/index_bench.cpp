// bench/index_bench.cpp — indexes the directory trees named on the command
// line through the engine, as an index run at verbosity 0 does, and prints
// the regular files under them and their bytes, seconds (wall and CPU),
// MB/s and peak memory.  With --stemming on the run stems every word
// (UseStemming yes), so the cost of stemming can be read off two runs.
//   index_bench [--stemming off|on] OUTPUT_INDEX DIR...
#include "engine/fyndo.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void report(double seconds, const std::vector<std::string>& roots, bool stemming) {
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
    std::printf("stemming: %s\ndocuments: %ld\ninput bytes: %lld\nseconds: %.2f (CPU %.2f)\n"
                "MB/s: %.1f (per CPU second %.1f)\npeak memory: %.1f MB\n",
                stemming ? "on" : "off", documents, bytes, seconds, cpu, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
                cpu > 0 ? bytes / 1e6 / cpu : 0.0, usage.ru_maxrss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    bool stemming = false;
    if (at + 1 < argc && std::strcmp(argv[at], "--stemming") == 0) {
        stemming = std::strcmp(argv[at + 1], "on") == 0;
        at += 2;
    }
    if (argc - at < 2) {
        std::fprintf(stderr, "usage: index_bench [--stemming off|on] OUTPUT_INDEX DIR...\n");
        return 2;
    }
    fyndo::Settings settings;
    settings.verbosity = 0;
    settings.use_stemming = stemming;
    fyndo::IndexRequest request;
    request.index_file = argv[at];
    request.roots.assign(argv + at + 1, argv + argc);
    fyndo::RunListener reporter;
    const auto start = std::chrono::steady_clock::now();
    try {
        fyndo::build_index(settings, fyndo::SourceSettings(), request, reporter);
    } catch (const fyndo::Error& error) {
        std::fprintf(stderr, "index_bench: %s\n", error.message().c_str());
        return 1;
    }
    report(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), request.roots, stemming);
    return 0;
}
