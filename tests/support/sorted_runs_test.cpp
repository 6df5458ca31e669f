// The sorted runs: values appended to keys in any order of keys come back
// in key order, each key's pieces joined giving the bytes appended in
// order, whether everything stayed in memory or went out in many runs; the
// runs' temporary goes when they do.
#include "support/sorted_runs.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace fyndo {
namespace {

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// Keys of varied lengths, prefixes of each other, bytes above 0x7F.
const std::vector<std::string> KEYS = {"b", "a", "ab", "", "\xC3\xA9t\xC3\xA9", "a\x01", "zz", "abc", "\xFF",
                                       "abcdefghij", "abcdefghik"};

TEST(SortedRuns, GivesKeyOrderAndEachKeysBytesInOrderInMemoryAndFromRuns) {
    TempDir dir;
    std::vector<std::pair<std::size_t, std::string>> appended;
    std::mt19937 random(7);
    std::map<std::string, std::string> expected;  // std::string compares as unsigned bytes
    for (int n = 0; n < 3000; ++n) {
        const std::size_t k = random() % KEYS.size();
        std::string bytes = std::to_string(n) + std::string(random() % 40, 'v') + ";";
        expected[KEYS[k]] += bytes;
        appended.emplace_back(k, std::move(bytes));
    }
    for (std::size_t memory : {std::size_t{1} << 30, std::size_t{2000}, std::size_t{1}}) {
        SortedRuns runs(dir.path() + "/index.idx", memory);
        for (const auto& [k, bytes] : appended) runs.append(static_cast<std::uint32_t>(k), KEYS[k], bytes);
        if (memory == std::size_t{1} << 30) {
            EXPECT_EQ(runs.runs_written(), 0u);
        } else {
            EXPECT_GT(runs.runs_written(), 10u);
            EXPECT_EQ(entries(dir.path()).size(), 1u) << "all runs in one temporary";
        }
        for (int pass = 0; pass < 2; ++pass) {  // merging again gives the same
            std::vector<std::string> order;
            std::map<std::string, std::string> got;
            runs.merge([&](std::string_view key, std::string_view piece) {
                if (order.empty() || order.back() != key) order.emplace_back(key);
                got[std::string(key)] += piece;
            });
            EXPECT_EQ(got, expected) << "memory " << memory;
            std::vector<std::string> keys;
            for (const auto& [key, value] : expected) keys.push_back(key);
            EXPECT_EQ(order, keys) << "memory " << memory;
        }
    }
    EXPECT_TRUE(entries(dir.path()).empty()) << "the runs' temporary is gone";
}

TEST(SortedRuns, EmptyAndClearedLeaveNothing) {
    TempDir dir;
    SortedRuns runs(dir.path() + "/x", 10);
    int calls = 0;
    runs.merge([&](std::string_view, std::string_view) { ++calls; });
    EXPECT_EQ(calls, 0);
    for (std::uint32_t n = 0; n < 50; ++n) runs.append(n, "k" + std::to_string(n), "value");
    EXPECT_FALSE(entries(dir.path()).empty());
    runs.clear();
    EXPECT_TRUE(entries(dir.path()).empty());
    runs.merge([&](std::string_view, std::string_view) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(SortedRuns, VarintsRoundTripAndRefuseWhatIsCut) {
    for (std::uint64_t value : {0ULL, 1ULL, 127ULL, 128ULL, 300ULL, 16384ULL, ~0ULL}) {
        std::string bytes;
        append_varint(bytes, value);
        const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
        std::uint64_t read = 1;
        EXPECT_TRUE(get_varint(at, at + bytes.size(), read));
        EXPECT_EQ(read, value);
        at = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_FALSE(get_varint(at, at + bytes.size() - 1, read)) << value;
    }
}

}  // namespace
}  // namespace fyndo
