// Fuzz target: merging a fuzzed index file with a valid one, in both
// orders.  A merge that completes must have written an index that a dump
// and a search read back.
#include "fixture_index.h"
#include "harness.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "vocabulary/stop_words.h"
#include "merge/merge.h"
#include "indexfile/index_dump.h"
#include "driver/line_protocol.h"
#include "driver/run_messages.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    fuzz::fixture_index(false);
    return 0;
}

namespace {

void check_output(const std::string& path) {
    auto body = [&] {
        fyndo::IndexFile file;
        if (!file.open(path) || !fyndo::is_index_file(file)) {
            std::fprintf(stderr, "harness: the merged index is not an index file\n");
            std::abort();
        }
        fyndo::IndexReader reader(file);
        fyndo::Dump(fuzz::settings, stdout).run(reader);
    };
    int status = fuzz::run_guarded(body);
    if (status != -1) {
        std::fprintf(stderr, "harness: the dump of the merged index ended with status %d\n", status);
        std::abort();
    }
    fuzz::reset_fyndo_state();
    fyndo::SearchRequest request = fuzz::apply_search_flags(1, "apple or a* or not zzz", {path});
    auto search = [&] {
        fyndo::RunMessages reporter;
        fyndo::print_search(fuzz::settings, request, reporter);
    };
    status = fuzz::run_guarded(search);
    // A search returns, also after an "err:" line; an error thrown out of
    // it means a damaged merge result.
    if (status != -1) {
        std::fprintf(stderr, "harness: the search of the merged index ended with status %d\n", status);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = fuzz::scratch_directory() + "/input.idx";
    static const std::string output = fuzz::scratch_directory() + "/merged.idx";
    static const char* const keep[] = {"input.idx", "fixture.idx", "fixture-stemmed.idx", nullptr};
    fuzz::write_file(input, data, size);
    const std::string& valid = fuzz::fixture_index(false);
    for (int order = 0; order < 2; ++order) {
        fuzz::clean_scratch(keep);
        fuzz::reset_fyndo_state();
        auto body = [&] {
            fyndo::StopWords stop_words;
            fyndo::RunListener quiet;
            if (order == 0)
                fyndo::merge_indexes(fuzz::settings, stop_words, input, valid, output, quiet);
            else
                fyndo::merge_indexes(fuzz::settings, stop_words, valid, input, output, quiet);
        };
        if (fuzz::run_guarded(body) == -1) check_output(output);
        fuzz::reset_fyndo_state();
    }
    return 0;
}
