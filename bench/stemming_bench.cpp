// bench/stemming_bench.cpp — indexes the directory trees named on the
// command line as an index run does (verbosity 0), with UseStemming off or
// on, and prints the documents, distinct words, wall and CPU seconds, so
// the cost of stemming every word can be read off two runs.
//   stemming_bench off|on OUTPUT_INDEX DIR...
#include "config/settings.h"
#include "driver/command_line.h"
#include "indexing/word_table.h"
#include "sources/data_source.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::chrono::steady_clock::time_point start_time;

void report() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_time).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // CPU seconds are the steadier figure on a shared machine.
    std::printf("stemming: %s\ndocuments: %ld\ndistinct words: %ld\nseconds: %.2f\ncpu seconds: %.2f\n",
                fyndo::settings.use_stemming ? "on" : "off", fyndo::file_count(),
                fyndo::distinct_word_count(), seconds, cpu);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "off") != 0 && std::strcmp(argv[1], "on") != 0)) {
        std::fprintf(stderr, "usage: stemming_bench off|on OUTPUT_INDEX DIR...\n");
        return 2;
    }
    fyndo::install_out_of_memory_handler();
    fyndo::CommandLineState state;
    state.index_requested = true;
    state.dirs_given = true;
    state.index_files_given = true;
    fyndo::settings.verbosity = 0;
    fyndo::settings.use_stemming = std::strcmp(argv[1], "on") == 0;
    fyndo::settings.selected_source = &fyndo::data_sources[0];
    fyndo::settings.index_files = {argv[2]};
    for (int i = 3; i < argc; ++i) fyndo::settings.index_dirs.push_back(argv[i]);
    start_time = std::chrono::steady_clock::now();
    std::atexit(report);
    fyndo::run_index_mode(state);
}
