// Fuzz target: query text through every step of the preparation as the
// query tree makes it (word reading, stop-word removal, grouping, wildcard
// expansion, the evaluation's reading) for two index files in turn, each
// step held token for token to the rules over token lists it replaces
// (tests/common/token_query_rules.h).  A difference aborts.  The first byte
// picks the two files' word settings.
#include "common/index_builder.h"
#include "common/token_query_rules.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "search/evaluate.h"
#include "search/query.h"
#include "search/query_tree.h"
#include "vocabulary/stop_words.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

namespace rules = fyndo_test::token_rules;
using fyndo::QueryReading;
using fyndo::QueryTree;
using fyndo::StringList;

// Flattens the tree with tokens() and compares it with the rules' list. The first difference
// prints the step's name and aborts, so a later step only runs on inputs already known to agree.
void same(const StringList& tokens, const QueryTree& tree, const char* step) {
    if (tree.tokens() == tokens) return;
    std::fprintf(stderr, "the tree's %s differs from the token rules'\n", step);
    std::abort();
}

// Built once and shared by all inputs, so nothing in it may change between them. The order of the
// members matters: reader is made over file and evaluator over reader, and destruction runs in
// reverse.
struct Fixture {
    std::string path;
    fyndo::IndexFile file;
    std::unique_ptr<fyndo::IndexReader> reader;
    fyndo::Settings settings;
    fyndo::StopWords no_stop_words;
    std::unique_ptr<fyndo::Evaluator> evaluator;
    // modes[0] keeps the defaults; the constructor changes the other three.
    fyndo::Settings modes[4];
    fyndo::StopWords first_stop_words, later_stop_words;

    Fixture() {
        fyndo_test::TestIndex index;
        // The index holds exactly the words of the rules' own list, so that expansion through the
        // evaluator and through rules::wildcard_matches can be compared.
        for (const std::string& word : rules::wildcard_index_words()) index.word(word, {{1, 5, 1, 1}});
        index.file("a.html", "A");
        path = fyndo_test::write_temp_file(fyndo_test::build_index(index), "query_tree.fyndora");
        if (!file.open(path)) std::abort();
        reader = std::make_unique<fyndo::IndexReader>(file);
        reader->load_offsets();
        evaluator = std::make_unique<fyndo::Evaluator>(*reader, settings, no_stop_words, StringList{});
        modes[1].document_encoding = fyndo::DocumentEncoding::Utf8;
        modes[2].word_characters = fyndo::CharacterSet(std::string(fyndo::DEFAULT_WORD_CHARACTERS) + "-_()");
        modes[3].min_word_limit = 3;
        modes[3].document_encoding = fyndo::DocumentEncoding::Utf8;
        modes[3].ignore_accents = true;
        for (const char* word : {"the", "of", "a"}) {
            first_stop_words.add(word);
            later_stop_words.add(word);
        }
        // The second file removes two tokens more than the first, so a token that outlived the
        // first file's removal can still go in the second's.
        later_stop_words.add("x");
        later_stop_words.add("(x");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Bits 0-1 pick the first file's settings and bits 2-3 the second's: 0x0D gives modes[1], then
    // modes[3].
    const fyndo::Settings* modes[2] = {&fixture.modes[data[0] & 3], &fixture.modes[(data[0] >> 2) & 3]};
    const StringList typed = fyndo::tokenize_query(text, fixture.settings.max_word_limit);
    const QueryTree typed_tree = fyndo::parse_query(text, fixture.settings.max_word_limit);
    same(typed, typed_tree, "tokens");
    // The list and the tree carried from file to file; both must move on together, or the next
    // comparison would start from different queries.
    StringList from = typed;
    QueryTree from_tree = typed_tree;
    for (int file = 0; file < 2; ++file) {
        const fyndo::Settings& mode = *modes[file];
        const fyndo::StopWords& stop_words = file == 0 ? fixture.first_stop_words : fixture.later_stop_words;
        const bool utf8 = mode.document_encoding == fyndo::DocumentEncoding::Utf8;
        // A UTF-8 file starts again from the typed query, while another reads what an earlier
        // non-UTF-8 file left. With modes 1 then 0, the second file still gets the typed query, as
        // the first carried nothing on.
        const StringList read = rules::read_query_words(utf8 ? typed : from, mode);
        const QueryTree read_tree = fyndo::read_query_words(utf8 ? typed_tree : from_tree, mode);
        same(read, read_tree, "word reading");
        const StringList kept = rules::remove_stop_tokens(read, stop_words);
        const QueryTree kept_tree = fyndo::remove_stop_words(read_tree, stop_words);
        same(kept, kept_tree, "stop-word removal");
        const StringList grouped = rules::group_query(kept);
        const QueryTree grouped_tree = fyndo::group_query(kept_tree);
        same(grouped, grouped_tree, "grouping");
        const StringList expanded = rules::expand_wildcards(grouped, rules::wildcard_matches);
        const QueryTree expanded_tree = fixture.evaluator->expand_wildcards(grouped_tree);
        same(expanded, expanded_tree, "wildcard expansion");
        // The readings are of two different types, so their descriptions are compared instead.
        const QueryReading reading(expanded_tree);
        const rules::Reading token_reading(expanded);
        if (rules::describe(reading) != rules::describe(token_reading)) {
            std::fprintf(stderr, "the tree's reading differs from the token rules'\n");
            std::abort();
        }
        // The grouped query is carried on, not the expanded one, so one file's wildcard matches
        // don't enter the next file's query.
        if (!utf8) {
            from = grouped;
            from_tree = grouped_tree;
        }
    }
    return 0;
}
