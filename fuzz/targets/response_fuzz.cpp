// Fuzz target: a crawl whose spider script answers with fuzzed result
// files.  The input holds, parted by "\n@@\n" lines: the response file, the
// contents file, the links file and the robots file.  A stand-in "perl"
// (fake_spider.c) copies them into place on every fetch, so the response
// reader, the links reader, the robots reader and the parser all read them
// as in a crawl.  Links stay on the start server to be followed; depth is
// limited so that an input gives a bounded number of fetches.
#include "harness.h"

#include "config/settings.h"
#include "indexing/indexing_run.h"
#include "sources/crawler.h"
#include "sources/data_source.h"
#include "sources/spider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FUZZ_FAKE_SPIDER
#error "FUZZ_FAKE_SPIDER must name the stand-in perl program"
#endif

namespace {

std::string results_directory;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    const std::string& scratch = fuzz::scratch_directory();
    const std::string bin = scratch + "/bin";
    ::mkdir(bin.c_str(), 0700);
    ::symlink(FUZZ_FAKE_SPIDER, (bin + "/perl").c_str());
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    results_directory = scratch + "/results";
    ::mkdir(results_directory.c_str(), 0700);
    ::setenv("FYNDO_FUZZ_RESULTS", results_directory.c_str(), 1);
    ::mkdir((scratch + "/tmp").c_str(), 0700);
    fuzz::write_file(results_directory + "/robots-response",
                     reinterpret_cast<const std::uint8_t*>("200\ntext/plain\n"), 15);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const PART_NAMES[] = {"response", "contents", "links", "robots"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        std::size_t end = part < 3 ? text.find("\n@@\n", start) : std::string::npos;
        if (end == std::string::npos) end = text.size();
        std::string bytes = text.substr(std::min(start, text.size()), end - std::min(start, end));
        fuzz::write_file(results_directory + "/" + PART_NAMES[part],
                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        start = end + 4;
    }
    fuzz::reset_fyndo_state();
    fuzz::settings.verbosity = 3;
    fyndo::CrawlerSettings crawler;
    crawler.delay = 0;
    crawler.max_depth = 2;
    crawler.tmp_dir = fuzz::scratch_directory() + "/tmp";
    crawler.spider_directory = fuzz::scratch_directory() + "/";
    crawler.spider_directory_given = true;
    crawler.spider_time_limit = 10;
    // The crawl's result directory goes with it, also when an error ends it.
    auto body = [&crawler] {
        fyndo::IndexingRun sink(fuzz::settings);
        fyndo::RunListener reporter;
        fyndo::Crawl crawl(fuzz::settings, crawler, sink, reporter);
        crawl.index_root("http://fuzz.example/");
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();
    return 0;
}
