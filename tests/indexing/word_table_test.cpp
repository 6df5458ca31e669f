// Word table: locations, weights, spread counts, order; number-keyed tables.
#include "indexing/word_table.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace fyndo {
namespace {


// Checks how word occurrences become table entries, and how file numbers and the file list behave.
// Occurrences go into a buffer first and reach the table on commit, so the two reading helpers
// commit before they look. Later tests skip the buffer and feed ready-made records straight to
// tables of their own, the last one from several threads. The expected values pin the rules for
// weight, structure and spread count, along with sorting by a given character set.
class WordTableTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    // Fresh tables, as a new run has.
    void reset_indexing_state() {
        // GoogleTest builds a new fixture for each test, so this is needed only where one test
        // runs several cases on the same tables.
        buffer_.clear();
        table_.clear();
        file_list = FileList();
    }
    void add_word_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
        buffer_.add_occurrence(word, file_number, weight, structure, meta_number);
    }
    long distinct_word_count() {
        // Without the commit, occurrences still waiting in the buffer would be missing from the
        // count.
        buffer_.commit();
        return table_.size();
    }
    std::vector<const WordEntry*> words_in_order() {
        buffer_.commit();
        return table_.in_order(CharacterSet(DEFAULT_WORD_CHARACTERS));
    }
    const WordEntry& only_entry() {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // reference returned is to the entry the table pointed at, not into the local vector, so
        // it outlives this call.
        auto words = words_in_order();
        EXPECT_EQ(words.size(), 1u);
        return *words.front();
    }

    // The table must stay declared before the buffer: members are built in this order and
    // destroyed in reverse, so the table exists whenever the buffer does.
    WordTable table_;
    DocumentBuffer buffer_{table_};
    FileList file_list;
};

// The fields stand in the order of the arguments after the word in add_word_occurrence, so a case
// reads like a list of calls.
struct Occurrence {
    int file, weight, structure, meta;
};

// A location keeps its first weight and gains 1 for each later occurrence of nonzero weight, while
// structures are or-ed. Title then body twice gives 5 + 0 + 0 = 5 and 3 | 9 = 11; body then title
// twice gives 0 + 1 + 1 = 2. Locations stay in the order they were first met, even when file
// numbers go down. A word starts with a spread of 1 whatever its first weight; a further location
// adds 1 if it begins with weight 0.
TEST_F(WordTableTest, OccurrencesFoldIntoOneLocationPerDocumentAndMetaNumber) {
    struct Case {
        const char* name;
        std::vector<Occurrence> occurrences;
        std::vector<Location> expected;  // file, occurrences, weight, structure, meta
        int spread;
    } cases[] = {
        {"three times in the body", {{1, 0, 9, 1}, {1, 0, 9, 1}, {1, 0, 9, 1}}, {{1, 3, 0, 9, 1}}, 1},
        {"title then body twice", {{1, 5, 3, 1}, {1, 0, 9, 1}, {1, 0, 9, 1}}, {{1, 3, 5, 11, 1}}, 1},
        {"body then title twice", {{1, 0, 9, 1}, {1, 5, 3, 1}, {1, 5, 3, 1}}, {{1, 3, 2, 11, 1}}, 1},
        {"text and a declared meta name", {{1, 0, 1, 1}, {1, 0, 1, 2}, {1, 0, 1, 1}},
         {{1, 2, 0, 1, 1}, {1, 1, 0, 1, 2}}, 2},
        {"later documents first in a title do not spread", {{1, 0, 1, 1}, {2, 5, 3, 1}, {3, 0, 1, 1}},
         {{1, 1, 0, 1, 1}, {2, 1, 5, 3, 1}, {3, 1, 0, 1, 1}}, 2},
        {"an older document found again", {{1, 0, 1, 1}, {2, 0, 1, 1}, {1, 0, 4, 1}},
         {{1, 2, 0, 5, 1}, {2, 1, 0, 1, 1}}, 2},
        {"documents out of order", {{2, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 2}, {2, 0, 1, 1}, {1, 0, 1, 1}},
         {{2, 2, 0, 1, 1}, {1, 2, 0, 1, 1}, {2, 1, 0, 1, 2}}, 3},
    };
    // A document's occurrences reach the table together; reading the table
    // between two occurrences must not change what it ends up holding.
    for (const Case& c : cases) {
        // The second round commits after each occurrence, so a location has to be found again in
        // the table and extended there, not just folded inside the buffer.
        for (bool read_between : {false, true}) {
            SCOPED_TRACE(c.name + std::string(read_between ? ", read between" : ""));
            reset_indexing_state();
            for (const Occurrence& o : c.occurrences) {
                add_word_occurrence("word", o.file, o.weight, o.structure, o.meta);
                if (read_between) {
                    EXPECT_EQ(distinct_word_count(), 1);
                }
            }
            const WordEntry& entry = only_entry();
            EXPECT_EQ(entry.spread_count, c.spread);
            // A wrong size must stop the test here, since the loop below indexes both lists by the
            // expected size.
            ASSERT_EQ(entry.locations.size(), c.expected.size());
            for (std::size_t i = 0; i < c.expected.size(); ++i) {
                const Location& got = entry.locations[i];
                const Location& want = c.expected[i];
                EXPECT_EQ(got.file_number, want.file_number) << i;
                EXPECT_EQ(got.occurrences, want.occurrences) << i;
                EXPECT_EQ(got.weight, want.weight) << i;
                EXPECT_EQ(got.structure, want.structure) << i;
                EXPECT_EQ(got.meta_number, want.meta_number) << i;
            }
        }
    }
}

TEST_F(WordTableTest, SpreadCountsDocumentsFirstMetOutsideTitles) {
    for (int file = 1; file <= 10; ++file) add_word_occurrence("ten", file, 0, 1, 1);
    // Document 4 begins with weight 5 and is not the word's first location, so it adds nothing: 10
    // documents give a spread of 9.
    for (int file = 1; file <= 10; ++file) add_word_occurrence("nine", file, file == 4 ? 5 : 0, 1, 1);
    auto words = words_in_order();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0]->word, "nine");
    EXPECT_EQ(words[0]->spread_count, 9);
    EXPECT_EQ(words[1]->spread_count, 10);
    EXPECT_EQ(distinct_word_count(), 2);
}


TEST_F(WordTableTest, WordsComeInWordOrder) {
    // The expected order differs from byte order, in which "&" and the digits would come before
    // the letters. It follows the places of the characters in the default word characters, and a
    // prefix comes before the longer word, as "zeb" before "zebra".
    for (const char* w : {"zebra", "9lives", "apple", "\xe9t\xe9", "&amp", "zeb", "1"})
        add_word_occurrence(w, 1, 0, 1, 1);
    std::vector<std::string> got;
    for (const WordEntry* e : words_in_order()) got.push_back(e->word);
    EXPECT_EQ(got, (std::vector<std::string>{"apple", "zeb", "zebra", "\xe9t\xe9", "&amp", "1", "9lives"}));
}

TEST_F(WordTableTest, FilesAndNumberTables) {
    // Files read back as added, across the list's blocks: the last one
    // whole, its properties and note (filled after it is added) kept when
    // the next comes; a title larger than a block of text.
    const auto path_of = [](std::size_t n) { return "a/" + std::to_string(n) + ".txt"; };
    const std::string long_title(300 * 1024, 'T');
    constexpr std::size_t FILES = 10000;
    for (std::size_t n = 0; n < FILES; ++n) {
        FileEntry& file = file_list.add(path_of(n), n == 5000 ? long_title : "t" + std::to_string(n),
                                        n == 1 ? -1 : static_cast<long>(n));
        // Files 7, 1007 and so on up to 9007 get one property each, written through the reference
        // before the next file is added.
        if (n % 1000 == 7) add_file_property(file.properties, 2, "p" + std::to_string(n));
        // The note is set through back(), which must be the entry just added, while the property
        // above goes through the reference add() returned.
        if (n == 4096) file_list.back().source_note = "note";
        EXPECT_EQ(file_list[n].path, path_of(n));
    }
    EXPECT_EQ(file_list.count(), static_cast<long>(FILES));
    std::size_t n = 0;
    // This second pass reads the whole list after it has stopped growing, so it catches a later
    // add that disturbed an earlier file; the check inside the loop above sees just the newest
    // one.
    for (const FileList::File file : file_list) {
        EXPECT_EQ(file.path, path_of(n));
        EXPECT_EQ(file.title, n == 5000 ? long_title : "t" + std::to_string(n));
        EXPECT_EQ(file.size, n == 1 ? -1 : static_cast<long>(n));
        EXPECT_EQ(file.properties.size(), n % 1000 == 7 ? 1u : 0u) << n;
        if (!file.properties.empty()) {
            EXPECT_EQ(file.properties.front().value, "p" + std::to_string(n));
        }
        EXPECT_EQ(file.source_note, n == 4096 ? "note" : "") << n;
        ++n;
    }
    EXPECT_EQ(n, FILES);
    file_list.free_properties();
    EXPECT_TRUE(file_list[7].properties.empty());

    // A number whose count was never set reads as 0, and setting it again replaces the old count,
    // so 70 then 71 leaves 71 and not 141.
    EXPECT_EQ(file_list.word_count(7), 0);
    file_list.set_word_count(7, 70);
    file_list.set_word_count(7, 71);
    EXPECT_EQ(file_list.word_count(7), 71);
}

TEST(WordTableObject, TablesAreSeparateAndSortByTheGivenWordCharacters) {
    auto gathered = [](const char* word, int meta, int first_weight, int occurrences, int nonzero) {
        GatheredLocation g;
        g.word = word;
        // The hash has to be the one hash_bytes gives for the same word, as the record carries
        // both and the table does not get the word alone.
        g.hash = hash_bytes(word);
        g.meta_number = meta;
        g.first_weight = first_weight;
        g.occurrences = occurrences;
        // This counts the first occurrence too when its weight is not 0. The weight added to a
        // location is therefore the first weight plus the other nonzero ones: 5 with a count of 2
        // gives 6, and 0 with a count of 1 gives 1.
        g.nonzero_weights = nonzero;
        g.structure = 3;
        return g;
    };
    WordTable one, two;
    one.add(gathered("zebra", 1, 5, 3, 2), 1);   // weight 5, one later nonzero one: 6
    one.add(gathered("0day", 1, 0, 1, 0), 1);
    one.add(gathered("zebra", 2, 0, 2, 1), 2);   // a new location: weight 0 + 1
    two.add(gathered("zebra", 1, 0, 1, 0), 7);
    EXPECT_EQ(one.size(), 2);
    EXPECT_EQ(two.size(), 1);
    EXPECT_EQ(two.in_order(CharacterSet("z"))[0]->locations[0].file_number, 7);

    // Letters come before digits in this set, so "zebra" precedes "0day". The last check on this
    // table puts the digits first and expects the reverse, which shows that the order belongs to
    // the call and not to the table.
    auto words = one.in_order(CharacterSet("abcdefghijklmnopqrstuvwxyz0123456789"));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0]->word, "zebra");
    const std::vector<Location> expected{{1, 3, 6, 3, 1}, {2, 2, 1, 3, 2}};
    ASSERT_EQ(words[0]->locations.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(words[0]->locations[k].occurrences, expected[k].occurrences) << k;
        EXPECT_EQ(words[0]->locations[k].weight, expected[k].weight) << k;
        EXPECT_EQ(words[0]->locations[k].meta_number, expected[k].meta_number) << k;
    }
    EXPECT_EQ(words[0]->spread_count, 2);  // the second location began with weight 0
    EXPECT_EQ(one.in_order(CharacterSet("0123456789abcdefghijklmnopqrstuvwxyz"))[0]->word, "0day");

    FileList first, second;
    first.add("a", "A", 1);
    // The same number is then read from the other list, which must still answer 0: word counts are
    // held per list, not shared.
    first.set_word_count(1, 10);
    second.add("b", "B", 2);
    second.add("c", "C", 3);
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(second.count(), 2);
    EXPECT_EQ(first.word_count(1), 10);
    EXPECT_EQ(second.word_count(1), 0);
    EXPECT_EQ(second[1].path, "c");
}

// Each run of 128 numbers gives 127 usable ones, so index k becomes k + k / 127 + 1: 126 gives
// 127, and 127 gives 127 + 1 + 1 = 129.
TEST_F(WordTableTest, FileNumbersSkipMultiplesOf128) {
    EXPECT_EQ(index_to_file_number(126), 127);
    EXPECT_EQ(index_to_file_number(127), 129);
    EXPECT_EQ(index_to_file_number(253), 255);
    EXPECT_EQ(index_to_file_number(254), 257);
    for (long k = 0; k < 5000; ++k) {
        long n = index_to_file_number(k);
        ASSERT_NE(n % 128, 0) << k;
        ASSERT_EQ(file_number_to_index(n), k);
        if (k) {
            // Strictly rising numbers mean that sorting by file number and sorting by index give
            // the same order.
            ASSERT_GT(n, index_to_file_number(k - 1));
        }
    }
}

// A table cut into shards, each filled on a thread of its own with its
// part of every document's records in file-number order, holds what one
// table filled one record at a time holds: the same words, locations and
// spread counts, in word order.
TEST(ShardedWordTable, ShardsFilledOnThreadsHoldWhatOneTableHolds) {
    std::vector<std::vector<GatheredLocation>> documents;
    for (int file = 1; file <= 60; ++file) {
        std::vector<GatheredLocation> records;
        for (int w = 0; w < 200; ++w) {
            // Leaves a third of the words out of each document, a different third as the file
            // number changes: file 1 lacks w = 2, 5, 8 and so on.
            if ((w * 7 + file) % 3 == 0) continue;
            GatheredLocation g;
            // 997 is prime and w stays below 200, so no two values of w give the same word.
            // Squaring mixes up the order: 31 gives "w961", 32 gives "w27". Every fifth word gets
            // a long tail.
            g.word = "w" + std::to_string(w * w % 997) + (w % 5 == 0 ? std::string(20, 'x') : "");
            g.hash = hash_bytes(g.word);
            // The records skipped above are those with (w + file) % 3 equal to 0, so the meta
            // number here is 2 or 3, and a word meets both across the documents.
            g.meta_number = 1 + (w + file) % 3;
            g.first_weight = (w + file) % 4 == 0 ? 5 : 0;
            g.occurrences = 1 + w % 4;
            // An odd w has at least 2 occurrences, which leaves room for one later nonzero weight
            // beside the first; the count never exceeds the occurrences.
            g.nonzero_weights = (g.first_weight != 0) + w % 2;
            g.structure = 1 | (w % 7 << 1);
            records.push_back(g);
        }
        documents.push_back(records);
    }
    WordTable one;
    for (std::size_t d = 0; d < documents.size(); ++d)
        for (const GatheredLocation& g : documents[d]) one.add(g, static_cast<int>(d + 1));
    WordTable sharded(8);
    ASSERT_EQ(sharded.shards(), 8);
    std::vector<std::thread> threads;
    // The shard number is captured by value because the loop variable changes while the threads
    // run. The threads share the documents for reading, and each adds to its own shard alone.
    for (int shard = 0; shard < sharded.shards(); ++shard)
        threads.emplace_back([&, shard] {
            for (std::size_t d = 0; d < documents.size(); ++d) {
                std::vector<GatheredLocation> part;
                // The shard depends on the hash alone, so all records of one word land in the same
                // shard, and walking the documents upwards keeps their file numbers in order
                // there.
                for (const GatheredLocation& g : documents[d])
                    if (sharded.shard_of(g.hash) == shard) part.push_back(g);
                sharded.add_to_shard(shard, part.data(), part.size(), static_cast<int>(d + 1));
            }
        });
    // All threads must have ended before the table is read below.
    for (std::thread& thread : threads) thread.join();

    const CharacterSet characters(DEFAULT_WORD_CHARACTERS);
    const auto expected = one.in_order(characters), got = sharded.in_order(characters);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(sharded.size(), one.size());
    for (std::size_t w = 0; w < got.size(); ++w) {
        SCOPED_TRACE(expected[w]->word);
        EXPECT_EQ(got[w]->word, expected[w]->word);
        EXPECT_EQ(got[w]->spread_count, expected[w]->spread_count);
        ASSERT_EQ(got[w]->locations.size(), expected[w]->locations.size());
        for (std::size_t l = 0; l < got[w]->locations.size(); ++l) {
            const Location& a = expected[w]->locations[l];
            const Location& b = got[w]->locations[l];
            EXPECT_EQ(std::tie(b.file_number, b.occurrences, b.weight, b.structure, b.meta_number),
                      std::tie(a.file_number, a.occurrences, a.weight, a.structure, a.meta_number));
        }
    }
}

}  // namespace
}  // namespace fyndo
