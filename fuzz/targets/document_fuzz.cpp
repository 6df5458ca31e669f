// Fuzz target: one document's bytes through the parser, then written as an
// index.  The first byte chooses the options that change the parser's
// paths: stemming, comments, title only, declared meta names and
// properties, a second parse of the same bytes (words met again), and the
// document read as UTF-8, with accents ignored, with a stemming language.
#include "harness.h"

#include "config/settings.h"
#include "indexing/indexing_run.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string index_path = fuzz::scratch_directory() + "/document.idx";
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::reset_fyndo_state();
    fuzz::settings.use_stemming = flags & 1;
    fuzz::settings.index_comments = (flags >> 1) & 1;
    if (flags & 32) fuzz::settings.document_encoding = fyndo::DocumentEncoding::Utf8;
    fuzz::settings.ignore_accents = flags & 64;
    if (flags & 128) fuzz::settings.stemming_language = (flags & 1) ? "russian" : "french";
    if (flags & 8) {
        fuzz::settings.meta_names.add("author", false);
        fuzz::settings.meta_names.add("keywords", false);
        fuzz::settings.meta_names.add("author", true);
        fuzz::settings.meta_names.add("description", true);
    }
    auto body = [&] {
        fyndo::IndexingRun run(fuzz::settings);
        fuzz::parse_memory_document(run, bytes, "doc.html", "doc.html", flags & 4);
        if (flags & 16) fuzz::parse_memory_document(run, bytes, "doc.txt", "second", false);
        fuzz::write_index_file(run, index_path);
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();
    return 0;
}
