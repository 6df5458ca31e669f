// Open-addressing index: growth past its first slots, colliding hashes,
// emptying (a stamped index empties by a new generation).
#include "support/open_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fyndo {
namespace {

// Entries kept by the test, filed under a hash that the case chooses: the
// bytes' own hash, or one hash for all (every probe walks one long run).
template <bool Stamped>
struct Table {
    explicit Table(bool collide_all) : collide(collide_all) {}
    std::uint32_t hash(const std::string& word) const { return collide ? 7u : hash_bytes(word); }
    // The entry's reference, filing the word when it is new.
    std::uint32_t add(const std::string& word) {
        index.reserve_one();
        auto found = index.probe(hash(word), [&](std::uint32_t ref) { return words[ref - 1] == word; });
        if (found.ref) return found.ref;
        words.push_back(word);
        index.fill(found.slot, hash(word), static_cast<std::uint32_t>(words.size()));
        return static_cast<std::uint32_t>(words.size());
    }
    std::uint32_t find(const std::string& word) const {
        return index.find(hash(word), [&](std::uint32_t ref) { return words[ref - 1] == word; });
    }
    bool collide;
    std::vector<std::string> words;
    OpenIndex<Stamped> index{4};
};

template <bool Stamped>
void check_growth_and_clearing(bool collide) {
    SCOPED_TRACE(std::string(Stamped ? "stamped" : "plain") + (collide ? ", one hash for all" : ""));
    Table<Stamped> table(collide);
    EXPECT_EQ(table.find("w0"), 0u);  // no slots yet
    const int count = 300;
    for (int round = 0; round < 3; ++round) {
        // Filed, then found and not filed again.
        for (int n = 0; n < count; ++n) ASSERT_EQ(table.add("w" + std::to_string(n)), n + 1u) << n;
        for (int n = 0; n < count; ++n) ASSERT_EQ(table.add("w" + std::to_string(n)), n + 1u) << n;
        EXPECT_EQ(table.index.size(), static_cast<std::size_t>(count));
        for (int n = 0; n < count; ++n) ASSERT_EQ(table.find("w" + std::to_string(n)), n + 1u) << n;
        EXPECT_EQ(table.find("w" + std::to_string(count)), 0u);
        // Emptied, it finds nothing, and the words filed next start over.
        if (round == 1)
            table.index.release();
        else
            table.index.clear();
        table.words.clear();
        EXPECT_EQ(table.index.size(), 0u);
        EXPECT_EQ(table.find("w0"), 0u);
    }
}

TEST(OpenIndex, FindsEveryEntryThroughGrowthCollisionsAndClearing) {
    for (bool collide : {false, true}) {
        check_growth_and_clearing<false>(collide);
        check_growth_and_clearing<true>(collide);
    }
}

}  // namespace
}  // namespace fyndo
