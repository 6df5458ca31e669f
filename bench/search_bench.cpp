// bench/search_bench.cpp — runs a fixed set of queries against one index
// file, each many times in this process exactly as a search run does (the
// answer goes to /dev/null), and prints the median and the best time per
// query with the number of hits.
//   search_bench INDEX_FILE [RUNS]
#include "config/settings.h"
#include "driver/line_protocol.h"
#include "driver/run_messages.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Query {
    const char* name;
    const char* text;
};

const Query QUERIES[] = {
    {"common word", "python"},
    {"rare word", "zipimporter"},
    {"and", "list and dictionary"},
    {"or", "socket or thread"},
    {"not", "not lambda"},
    {"wildcard", "co*"},
    {"meta qualifier", "generator=docutils"},
    {"mixed", "(file or path) not windows"},
};

// The "# Number of hits:" value of one answer, read from a scratch file.
std::string hits_of(const std::string& answer_path) {
    std::FILE* f = std::fopen(answer_path.c_str(), "r");
    if (!f) return "-";
    char line[4096];
    std::string hits = "-";
    while (std::fgets(line, sizeof line, f))
        if (std::string(line).rfind("# Number of hits: ", 0) == 0) hits = std::string(line + 18, std::strlen(line + 18) - 1);
    std::fclose(f);
    return hits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: search_bench INDEX_FILE [RUNS]\n");
        return 1;
    }
    int runs = argc > 2 ? std::atoi(argv[2]) : 51;
    const fyndo::Settings settings;
    fyndo::RunMessages reporter;
    fyndo::SearchRequest request;
    request.index_files = {argv[1]};
    // Results go to the real standard output; answers to a scratch file.
    std::FILE* report = fdopen(dup(1), "w");
    std::string answer_path = std::string(argv[1]) + ".answer";
    std::printf("%-16s %10s %10s %8s\n", "query", "median ms", "best ms", "hits");
    std::fflush(stdout);
    for (const Query& q : QUERIES) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            if (!std::freopen(i == 0 ? answer_path.c_str() : "/dev/null", "w", stdout)) return 1;
            auto start = std::chrono::steady_clock::now();
            request.query = q.text;
            fyndo::print_search(settings, request, reporter);
            std::fflush(stdout);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        std::fprintf(report, "%-16s %10.3f %10.3f %8s\n", q.name, times[times.size() / 2], times[0],
                     hits_of(answer_path).c_str());
        std::fflush(report);
    }
    std::remove(answer_path.c_str());
    return 0;
}
