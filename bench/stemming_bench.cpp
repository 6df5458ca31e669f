// bench/stemming_bench.cpp — the indexing benchmark with UseStemming off or
// on: sets the switch, then runs index_bench.cpp's program (built with its
// main renamed index_bench_main) and adds the CPU seconds, the steadier
// figure on a shared machine, so the cost of stemming every word can be
// read off two runs.
//   stemming_bench off|on OUTPUT_INDEX DIR...
#include "config/settings.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int index_bench_main(int argc, char** argv);

namespace {

void report_cpu() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("stemming: %s\ncpu seconds: %.2f\n", fyndo::settings.use_stemming ? "on" : "off", cpu);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (std::strcmp(argv[1], "off") != 0 && std::strcmp(argv[1], "on") != 0)) {
        std::fprintf(stderr, "usage: stemming_bench off|on OUTPUT_INDEX DIR...\n");
        return 2;
    }
    fyndo::settings.use_stemming = std::strcmp(argv[1], "on") == 0;
    std::atexit(report_cpu);  // runs after the index benchmark's own report
    argv[1] = argv[0];
    return index_bench_main(argc - 1, argv + 1);
}
