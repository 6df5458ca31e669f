// fuzz/fixture_index.cpp — see fixture_index.h.
#include "fixture_index.h"

#include "harness.h"

#include "config/settings.h"
#include "indexing/indexing_run.h"
#include "search/properties.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

// Indexes a handful of in-memory documents into files in the scratch directory and hands out their
// paths, writing each file once per process. Building overwrites and then resets the shared
// fuzz::settings, so a caller has to ask for a path before it applies its search flags. Each row
// holds path, title and contents.
const char* const DOCUMENTS[][3] = {
    {"fruit/apple.html", "Apple pie",
     "<html><head><title>Apple pie</title><meta name=\"author\" content=\"Ann Baker\">"
     "<meta name=\"keywords\" content=\"baking dessert\"></head><body><h1>Fruit</h1>"
     "apple banana cherry <em>sweet</em> <b>crust</b> <!-- hidden comment words -->"
     "running runs runner</body></html>"},
    {"fruit/banana.txt", "banana.txt",
     "banana split with cherry and apple and apples; the apple's peel. common words common"},
    {"fruit/pear.html", "Pear",
     "<html><head><meta name=\"author\" content=\"Bob &quot;Q&quot; Cook\"><title>Pear</title>"
     "</head><body><h2>Pear plum</h2> apple pear plum common</body></html>"},
    {"other/common.txt", "common.txt", "common common common apple"},
};

// Kanji, kana and Latin letters meet without spaces in the first text; the second mixes Chinese,
// Korean and Thai.
const char* const UTF8_DOCUMENTS[][3] = {
    {"ja/network.html", "ネットワークの設定",
     "<title>ネットワークの設定</title>Linuxカーネルのネットワーク機能。Café crème, STRASSE."},
    {"zh/server.txt", "server.txt", "配置服务器的网络。 서버에서 ภาษาไทย"},
};

std::string build(bool stemmed, bool utf8 = false) {
    reset_fyndo_state();
    fuzz::settings.use_stemming = stemmed;
    fuzz::settings.index_comments = 1;
    if (utf8) fuzz::settings.document_encoding = fyndo::DocumentEncoding::Utf8;
    // Only the declared meta names matter here, the request is dropped; it must follow the reset,
    // which would wipe them.
    apply_search_flags(0);
    std::string path =
        scratch_directory() + (utf8 ? "/fixture-utf8.idx" : stemmed ? "/fixture-stemmed.idx" : "/fixture.idx");
    auto body = [&] {
        fyndo::IndexingRun run(fuzz::settings);
        for (const auto& document : DOCUMENTS)
            parse_memory_document(run, document[2], document[0], document[1], false);
        if (utf8)
            for (const auto& document : UTF8_DOCUMENTS)
                parse_memory_document(run, document[2], document[0], document[1], false);
        write_index_file(run, path);
    };
    // -1 means the body returned; any other value is the status of an error it threw.
    if (run_guarded(body) != -1) {
        std::fprintf(stderr, "harness: the fixture index could not be written\n");
        std::abort();
    }
    reset_fyndo_state();
    return path;
}

}  // namespace

// The first call builds both files, whichever is asked for. Make it outside a run_guarded body:
// building enters run_guarded itself, which ends the outer call's block tracking and replaces its
// descriptor set. A file that clean_scratch deletes is not built again.
const std::string& fixture_index(bool stemmed) {
    static const std::string plain = build(false);
    static const std::string with_stems = build(true);
    return stemmed ? with_stems : plain;
}

const std::string& utf8_fixture_index() {
    static const std::string utf8 = build(false, true);
    return utf8;
}

// Flags 5, for example, asks for the author property and at most one hit. Settings changed here
// last until reset_fyndo_state: a later call without bit 2 leaves the delimiter set.
fyndo::SearchRequest apply_search_flags(unsigned flags, const std::string& query, const fyndo::StringList& files,
                                        int structure_filter) {
    fuzz::settings.meta_names.add("author", false);
    fuzz::settings.meta_names.add("keywords", false);
    fuzz::settings.meta_names.add("author", true);
    fyndo::SearchRequest request;
    request.query = query;
    request.index_files = files;
    request.structure_filter = structure_filter;
    if (flags & 1) fyndo::add_display_property(request.display_properties, "author");
    if (flags & 2) {
        fuzz::settings.delimiter_given = true;
        fuzz::settings.result_delimiter = "|";
    }
    request.max_hits = (flags & 4) ? 1 : -1;
    return request;
}

}  // namespace fuzz
