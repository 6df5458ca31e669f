// Searches through kept tables (what fyndo-web keeps of each index file
// between requests) answer what a fresh reader answers, on sound and on
// damaged files, and a file replaced under them is read again.
#include "search/search.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/index_builder.h"

namespace fyndo {
namespace {

using fyndo_test::TestIndex;

// Each test here runs one query along two routes, once with a KeptIndexes that outlives the call
// and once with a null one, and requires the same text from both. searched() builds a new Search
// and collector per call, so the KeptIndexes is the only thing carried from one search to the
// next. shown() flattens the answer so that one string comparison covers it. The count from
// reads() then shows whether the kept tables were really reused, or were rightly dropped after the
// file changed.
SearchAnswer searched(const Settings& settings, KeptIndexes* kept, const std::string& query, const StringList& files,
                      long max_hits = -1, long per_index = -1) {
    SearchRequest request;
    request.query = query;
    request.index_files = files;
    request.max_hits = max_hits;
    request.max_hits_per_index = per_index;
    AnswerCollector collector;
    Search(settings, kept).run(request, collector);
    return collector.answer();
}

// Hits are written in the order given, each with its rank, so a changed order or rank fails a
// comparison just as a missing hit does.
std::string shown(const SearchAnswer& answer) {
    std::string text = answer.error_line + "\n";
    for (const IndexAnswer& part : answer.indexes) {
        for (const std::string& line : part.header_lines) text += line;
        for (const std::string& word : part.search_words) text += word + " ";
        text += "\n" + std::to_string(part.hit_count) + " hits\n";
        for (const Hit& hit : part.hits) text += std::to_string(hit.rank) + " " + hit.record_line + "\n";
        for (const std::string& line : part.diag_lines) text += line + "\n";
        text += part.no_hits_line + "\n";
    }
    return text;
}

// Forty words of each of two first bytes, more than a kept group notes
// one entry for, ranks that differ from file to file.
TestIndex many_words() {
    TestIndex index;
    for (char first : {'a', 'b'})
        for (int i = 0; i < 40; ++i) {
            // Each word lies in two neighbouring files, the second wrapping from 12 back to 1. For
            // i = 3 the files are 10 and 11; for i = 5 they are 12 and 1.
            const long file = 1 + (i * 7) % 12;
            index.word(std::string(1, first) + std::to_string(10 + i), {{file, 10 + i, 1, 1}, {(file % 12) + 1, 5, 1, 1}});
        }
    // A third first byte with a single word, beside the two groups of forty.
    index.word("cherry", {{3, 9, 1, 1}});
    index.stop_words = {"the"};
    for (int i = 1; i <= 12; ++i) index.file("dir/f" + std::to_string(i) + ".html", "File " + std::to_string(i));
    index.meta_line = "colour ";
    return index;
}

// Each word and what lies around it, prefixes, and the operators.
StringList queries() {
    // The words run from a10 to a49 and b10 to b49, so "a0" falls before the first of its group,
    // "a9" after the last, and "zebra" under a first byte that no word has.
    StringList list = {"a", "a0", "a9", "b", "c", "zebra", "a*", "a1*", "a3*", "a4*", "b*", "b49*", "c*",
                       "a05 or a33", "a2* and not a25", "not a11", "b1* or a3*", "cherry and b20", "colour=a12"};
    for (char first : {'a', 'b'})
        for (int i = 10; i < 50; ++i) {
            list.push_back(std::string(1, first) + std::to_string(i));
            // For example "a105" sorts between a10 and a11, and "a495" after a49 but before b10,
            // so these lookups must find nothing at each gap.
            list.push_back(std::string(1, first) + std::to_string(i) + "5");  // between two words
        }
    return list;
}

TEST(KeptTables, SearchesAnswerAsFreshReadersDo) {
    const std::string sound = fyndo_test::build_index(many_words());
    // Starts from a new many_words() each time, so every variant carries one change only.
    auto variant = [](auto change) {
        TestIndex index = many_words();
        change(index);
        return fyndo_test::build_index(index);
    };
    // The return type must be a reference: with plain auto the lambda would return a copy and the
    // changes would never reach the index.
    auto words_of = [](TestIndex& index) -> auto& { return index.words; };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"sound", sound},
        {"two words out of order",
         variant([&](TestIndex& index) { std::swap(words_of(index)[5], words_of(index)[23]); })},
        {"a word twice", variant([&](TestIndex& index) { words_of(index)[30] = words_of(index)[12]; })},
        {"a word of another first byte in a group",
         variant([&](TestIndex& index) { words_of(index)[17].first = "b33"; })},
        {"an empty word in a group", variant([&](TestIndex& index) { words_of(index)[20].first = ""; })},
        {"the last word of a group before its first",
         variant([&](TestIndex& index) { std::swap(words_of(index)[0], words_of(index)[39]); })},
        {"cut in the word section", sound.substr(0, sound.find("a33:"))},
        {"an entry's end missing", [&] {
             // Takes out the one byte just before "a27:", so that entry no longer has its usual
             // boundary with the one ahead of it.
             std::string bytes = sound;
             bytes.erase(bytes.find("a27:") - 1, 1);
             return bytes;
         }()},
    };
    Settings settings;
    settings.meta_names.add("colour", false);
    const StringList all = queries();
    for (const Case& c : cases) {
        const std::string file = fyndo_test::write_temp_file(c.bytes, "kept.fyndora");
        // New for each case, so the read count below belongs to this file alone.
        KeptIndexes kept;
        // Twice through kept tables: the groups learnt on the way by the
        // first round, then all of them known.
        for (int round = 0; round < 2; ++round)
            for (std::size_t q = 0; q < all.size(); ++q) {
                // The second round goes backwards, so a query meets the tables in a different
                // state from the first round, whatever order filled them.
                const std::string& query = all[round == 0 ? q : all.size() - 1 - q];
                // On a damaged file the expected text is whatever the fresh search gives, right or
                // wrong; the kept route has to match it exactly.
                EXPECT_EQ(shown(searched(settings, &kept, query, {file})), shown(searched(settings, nullptr, query, {file})))
                    << c.what << ", round " << round << ": " << query;
            }
        // One read must serve both rounds of every query, on the damaged files too.
        EXPECT_EQ(kept.reads(), 1u) << c.what;
    }
}

// The limits, two files, and the diagnostic lines come out alike.
TEST(KeptTables, LimitsTwoFilesAndDiagnostics) {
    const std::string one = fyndo_test::write_temp_file(fyndo_test::build_index(many_words()), "one.fyndora");
    TestIndex other_words = many_words();
    // The words keep their file numbers while the records behind them are turned round: number 1
    // now leads to f12.html. Mixing up the two files' tables would therefore show in the hits.
    std::reverse(other_words.files.begin(), other_words.files.end());
    const std::string two = fyndo_test::write_temp_file(fyndo_test::build_index(other_words), "two.fyndora");
    Settings settings;
    KeptIndexes kept;
    for (int verbosity : {1, 4})
        for (long max_hits : {-1L, 1L, 5L})
            for (long per_index : {-1L, 1L, 3L}) {
                // Changed while the same KeptIndexes stays in use, so tables first read at
                // verbosity 1 also have to serve the searches at 4.
                settings.verbosity = verbosity;
                for (const char* query : {"a2*", "b33 or a12", "not a40"}) {
                    const SearchAnswer fresh = searched(settings, nullptr, query, {one, two}, max_hits, per_index);
                    EXPECT_EQ(shown(searched(settings, &kept, query, {one, two}, max_hits, per_index)), shown(fresh))
                        << query << " -m " << max_hits << ", " << per_index << " per file, verbosity " << verbosity;
                    // The count of each file's hits is that of all of them.
                    if (per_index > 0 && max_hits < 0)
                        for (const IndexAnswer& part : fresh.indexes) {
                            EXPECT_LE(part.hits.size(), static_cast<std::size_t>(per_index)) << query;
                            EXPECT_GE(part.hit_count, part.hits.size()) << query;
                        }
                }
            }
    // Fifty-four searches over both files, and still one read for each file.
    EXPECT_EQ(kept.reads(), 2u);
}

// A file renamed into place, or written again in place, is read again;
// searches running while files are renamed into place each see one whole
// version.
TEST(KeptTables, ReplacedFilesAreReadAgain) {
    TestIndex second_words = many_words();
    // Keeps a10 to a39 and drops every b word, so "b12" in the query below matches in the first
    // version only.
    second_words.words.resize(30);
    for (fyndo_test::TestFile& file : second_words.files) file.title += " again";
    const std::string first = fyndo_test::write_temp_file(fyndo_test::build_index(many_words()), "first.fyndora");
    const std::string second = fyndo_test::write_temp_file(fyndo_test::build_index(second_words), "second.fyndora");
    const std::string served = fyndo_test::scratch_files.path("served.fyndora");
    const std::string next = fyndo_test::scratch_files.path("next.fyndora");
    // Opening with "wb" empties an existing target and writes into it, which is why the same
    // helper can both prepare a new file and overwrite the served one in place.
    auto copy = [](const std::string& from, const std::string& to) {
        IndexFile in;
        ASSERT_TRUE(in.open(from));
        std::string bytes(static_cast<std::size_t>(in.size()), '\0');
        ASSERT_EQ(in.read(&bytes[0], bytes.size()), bytes.size());
        std::FILE* out = std::fopen(to.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    };
    Settings settings;
    const std::string query = "a3* or b12";
    const std::string answers[] = {shown(searched(settings, nullptr, query, {first})),
                                   shown(searched(settings, nullptr, query, {second}))};
    // If the two versions answered alike, the checks below could not tell a stale table from a new
    // one.
    ASSERT_NE(answers[0], answers[1]);

    KeptIndexes kept;
    copy(first, served);
    EXPECT_EQ(shown(searched(settings, &kept, query, {served})), answers[0]);
    EXPECT_EQ(shown(searched(settings, &kept, query, {served})), answers[0]);
    EXPECT_EQ(kept.reads(), 1u);
    copy(second, next);
    ASSERT_EQ(std::rename(next.c_str(), served.c_str()), 0);
    EXPECT_EQ(shown(searched(settings, &kept, query, {served})), answers[1]);
    copy(first, served);  // in place: the same inode, another size
    EXPECT_EQ(shown(searched(settings, &kept, query, {served})), answers[0]);
    // One read at the start, one after the rename and one after the rewrite in place.
    EXPECT_EQ(kept.reads(), 3u);

    std::atomic<bool> stop{false};
    std::atomic<int> seen[2] = {{0}, {0}};
    // The searchers share one KeptIndexes while the file changes. An answer mixing the words of
    // one version with the records of the other equals neither string and is reported.
    auto search = [&] {
        while (!stop) {
            const std::string got = shown(searched(settings, &kept, query, {served}));
            if (got == answers[0])
                ++seen[0];
            else if (got == answers[1])
                ++seen[1];
            else
                ADD_FAILURE() << "a search saw neither version:\n" << got;
        }
    };
    std::vector<std::thread> searchers;
    for (int i = 0; i < 3; ++i) searchers.emplace_back(search);
    for (int round = 0; round < 200; ++round) {
        // Even rounds bring in the second version and odd ones the first, so each rename changes
        // what is served. Writing to another path first keeps half-written bytes out of the
        // searchers' sight.
        copy(round % 2 ? first : second, next);
        ASSERT_EQ(std::rename(next.c_str(), served.c_str()), 0);
    }
    // Has to come before the joins, since the searchers loop until they see it.
    stop = true;
    for (std::thread& searcher : searchers) searcher.join();
    // Guards against passing without a single completed search.
    EXPECT_GT(seen[0] + seen[1], 0);
}

}  // namespace
}  // namespace fyndo
