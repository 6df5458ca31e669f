// The sorted runs: what goes in in any order comes back in key order, equal
// keys in the order they were added, whether the records stayed in memory
// or went out in many runs; the runs' temporary goes when they do.
#include "support/sorted_runs.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fyndo {
namespace {

// Hidden names are skipped unless they contain ".runs.", so a leftover temporary is counted even
// when its name starts with a dot. A folder that cannot be opened gives an empty list. The order
// is whatever readdir returns, so callers look only at the size.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' || std::string(entry->d_name).find(".runs.") != std::string::npos)
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

TEST(SortedRuns, GivesKeyOrderWithEqualKeysInAddingOrderInMemoryAndFromRuns) {
    TempDir dir;
    // Keys of varied lengths, prefixes of each other and bytes above 0x7F;
    // each key several times with values that tell the order of adding.
    std::vector<std::string> keys = {"b", "a", "ab", "", "\xC3\xA9t\xC3\xA9", "a\x01", "zz", "abc", "\xFF"};
    std::vector<std::pair<std::string, std::string>> added;
    // The fixed seed makes each run of the test draw the same records.
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        const std::string& key = keys[random() % keys.size()];
        // The leading number shows when the record was added, so two swapped records with equal
        // keys would fail the comparison.
        added.emplace_back(key, std::to_string(n) + std::string(random() % 40, 'v'));
    }
    std::vector<std::pair<std::string, std::string>> expected = added;
    // The sort must be stable to keep equal keys in adding order. Bytes compare as unsigned: where
    // char is signed, a plain comparison would put "\xFF" before "a" instead of after "zz".
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    for (std::size_t memory : {std::size_t{1} << 30, std::size_t{2000}, std::size_t{1}}) {
        SortedRuns runs(dir.path() + "/index.idx", memory);
        for (const auto& record : added) runs.add(record.first, record.second);
        if (memory == std::size_t{1} << 30) {
            EXPECT_EQ(runs.runs_written(), 0u);
        }
        // The numbers in the values alone take 10,890 characters, and up to 39 letters follow
        // each, far more than this limit.
        if (memory == 2000) {
            EXPECT_GT(runs.runs_written(), 10u);
        }
        for (int pass = 0; pass < 2; ++pass) {  // merging again gives the same
            std::vector<std::pair<std::string, std::string>> got;
            runs.merge([&](std::string_view key, std::string_view value) { got.emplace_back(key, value); });
            EXPECT_EQ(got, expected) << "memory " << memory;
        }
        // However many runs were written, the folder holds a single entry for them.
        if (runs.runs_written() > 0) {
            EXPECT_EQ(entries(dir.path()).size(), 1u);
        }
    }
    // Each SortedRuns ends with its turn of the loop while the folder lives on, so this sees what
    // the destructors left.
    EXPECT_TRUE(entries(dir.path()).empty()) << "the runs' temporary is gone";
}

// Runs written in key order as they come, with records held besides: the
// ranges that split_keys cuts, each merged apart (at once, on threads),
// give together the whole merge, in order, equal keys by run.
TEST(SortedRuns, RangesMergedApartGiveTheWholeMerge) {
    TempDir dir;
    SortedRuns runs(dir.path() + "/index.idx", std::size_t{1} << 30);
    std::mt19937 random(11);
    for (int run = 0; run < 5; ++run) {
        std::vector<std::string> keys;
        for (int n = 0; n < 4000; ++n) keys.push_back("k" + std::to_string(random() % 9000));
        std::sort(keys.begin(), keys.end());
        // A key is unique within its run but can recur in other runs; the run number in the value
        // then shows the order among equals.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        runs.begin_run();
        for (const std::string& key : keys) runs.add_in_order(key, "run" + std::to_string(run) + std::string(random() % 30, 'v'));
        runs.end_run();
    }
    // These come unsorted and outside any run, and may repeat keys already in the runs.
    for (int n = 0; n < 50; ++n) runs.add("k" + std::to_string(random() % 9000), "held");
    std::vector<std::pair<std::string, std::string>> whole;
    runs.merge([&](std::string_view key, std::string_view value) { whole.emplace_back(key, value); });
    const std::vector<std::string> bounds = runs.split_keys(9);
    ASSERT_GT(bounds.size(), 4u);
    ASSERT_TRUE(std::is_sorted(bounds.begin(), bounds.end()));
    // Sized before the threads start and never resized; each thread appends only to its own part,
    // so no lock is needed.
    std::vector<std::vector<std::pair<std::string, std::string>>> parts(bounds.size() + 1);
    std::vector<std::thread> threads;
    for (std::size_t p = 0; p < parts.size(); ++p)
        threads.emplace_back([&, p] {
            // An empty view leaves that side open. With 5 bounds there are 6 parts: part 0 has no
            // lower bound, part 5 starts from bounds[4] and has no upper one. A key equal to a
            // bound must land in just one part, or the joined result would differ from the whole.
            runs.merge_range(p == 0 ? std::string_view() : std::string_view(bounds[p - 1]),
                             p < bounds.size() ? std::string_view(bounds[p]) : std::string_view(),
                             [&](std::string_view key, std::string_view value) { parts[p].emplace_back(key, value); });
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<std::pair<std::string, std::string>> joined;
    for (const auto& part : parts) {
        EXPECT_FALSE(part.empty());
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, whole);
    // The count covers the held records as well as those in runs.
    EXPECT_EQ(whole.size(), runs.records());
}

TEST(SortedRuns, EmptyAndClearedLeaveNothing) {
    TempDir dir;
    SortedRuns runs(dir.path() + "/x", 10);
    int calls = 0;
    runs.merge([&](std::string_view, std::string_view) { ++calls; });
    EXPECT_EQ(calls, 0);
    // Fifty records pass the limit of 10, so there is something on disk for clear to remove.
    for (int n = 0; n < 50; ++n) runs.add("k" + std::to_string(n), "v");
    EXPECT_FALSE(entries(dir.path()).empty());
    runs.clear();
    EXPECT_TRUE(entries(dir.path()).empty());
    runs.merge([&](std::string_view, std::string_view) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(SortedRuns, VarintsRoundTripAndRefuseWhatIsCut) {
    // The values sit at the edges of 7-bit groups: 127 fits in 7 bits, 128 needs 8, 16384 is 2 to
    // the 14th, and the last has all 64 bits set.
    for (std::uint64_t value : {0ULL, 1ULL, 127ULL, 128ULL, 300ULL, 16384ULL, ~0ULL}) {
        std::string bytes;
        append_varint(bytes, value);
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        // Starts at 1 so that reading back 0 proves the variable was written.
        std::uint64_t read = 1;
        EXPECT_TRUE(get_varint(at, at + bytes.size(), read));
        EXPECT_EQ(read, value);
        // Back to the first byte, in case the read above moved the pointer. Without its last byte
        // the number must be refused; a one-byte encoding leaves an empty range here.
        at = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_FALSE(get_varint(at, at + bytes.size() - 1, read)) << value;
    }
}

}  // namespace
}  // namespace fyndo
