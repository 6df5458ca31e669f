// Fuzz target: a search over a fuzzed index file.  The input is a first
// line (a flag byte, then the query) and the index file's bytes.  With a
// flag the fixed index is searched after the fuzzed one; with another
// (0x20) the search is also run twice through kept tables (as fyndo-web
// keeps them), and must answer as the fresh search did.
#include "fixture_index.h"
#include "harness.h"

#include "config/settings.h"
#include "driver/line_protocol.h"
#include "driver/run_messages.h"
#include "engine/fyndo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    fuzz::fixture_index(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_directory() + "/search.idx";
    std::string first, rest;
    fuzz::split_first_line(data, size, first, rest);
    const unsigned flags = first.empty() ? 0 : static_cast<unsigned char>(first[0]);
    const std::string query = first.empty() ? "apple" : first.substr(1);
    fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    fyndo::StringList files = {path};
    if (flags & 8) files.push_back(fuzz::fixture_index(false));
    fuzz::reset_fyndo_state();
    fyndo::SearchRequest request = fuzz::apply_search_flags(flags, query, files, (flags & 0x10) ? 0x7F : 1);
    auto body = [&] {
        fyndo::RunMessages reporter;
        fyndo::print_search(fuzz::settings, request, reporter);
    };
    fuzz::run_guarded(body);
    if (flags & 0x20) {
        // The answer as data, or the message that ended the run.
        const auto answer = [&](fyndo::KeptIndexes* kept) {
            try {
                const fyndo::SearchAnswer found = fyndo::Searcher(fuzz::settings, kept).run(request);
                return std::make_pair(found, std::string());
            } catch (const fyndo::Error& error) {
                return std::make_pair(fyndo::SearchAnswer(), error.message());
            }
        };
        auto kept_body = [&] {
            fyndo::KeptIndexes kept;
            const auto fresh = answer(nullptr);
            for (int round = 0; round < 2; ++round) {
                const auto through_kept = answer(&kept);
                if (!(through_kept.first == fresh.first) || through_kept.second != fresh.second) std::abort();
            }
        };
        fuzz::run_guarded(kept_body);
    }
    fuzz::reset_fyndo_state();
    return 0;
}
