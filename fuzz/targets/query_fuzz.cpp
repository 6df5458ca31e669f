// Fuzz target: query text through the tokenizer, the word reader, the
// grouping, wildcard expansion and the evaluator, over a small fixed index
// and one of documents read as UTF-8 (Japanese and Chinese among them).
// The first byte holds the flags: search options, structure filter,
// stemmed index.
#include "fixture_index.h"
#include "harness.h"

#include "config/settings.h"
#include "driver/line_protocol.h"
#include "driver/run_messages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    fuzz::fixture_index(false);
    fuzz::utf8_fixture_index();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string query(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string& index = fuzz::fixture_index(flags & 8);
    const int structure = (flags & 0x10) ? ((flags >> 5) | 1) << 1 : 1;
    fuzz::reset_fyndo_state();
    fyndo::SearchRequest request =
        fuzz::apply_search_flags(flags, query, {index, fuzz::utf8_fixture_index()}, structure);
    auto body = [&] {
        fyndo::RunMessages reporter;
        fyndo::print_search(fuzz::settings, request, reporter);
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();
    return 0;
}
