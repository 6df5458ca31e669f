// Stop words: the built-in list, table order, and very common words.
#include "vocabulary/stop_words.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fyndo {
namespace {


class StopWordsTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    // A new table and new words, as a new run has.
    void reset_indexing_state() {
        settings = Settings{};
        words_.clear();
    }

    StopWords words_;
};

TEST_F(StopWordsTest, BuiltinListAndTableOrder) {
    words_.add_builtin();
    words_.add_builtin();
    std::vector<std::string> words = words_.in_table_order();
    EXPECT_EQ(words.size(), 336u);
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 336u);
    for (const char* w : {"a", "i.e.", "inc.", "wouldn't", "yourselves", "we"}) EXPECT_TRUE(words_.contains(w)) << w;
    EXPECT_FALSE(words_.contains("The"));
    // Chains in ascending hash order, each from its most recent word.
    for (std::size_t i = 1; i < words.size(); ++i)
        ASSERT_LE(string_hash_101(words[i - 1]), string_hash_101(words[i])) << words[i];
    words_.clear();
    words_.add("abc");  // chain 0
    words_.add("the");  // chain 65
    words_.add("bbb");
    words_.add("the");
    std::vector<std::string> order;
    for (const std::string& w : words_.in_table_order()) order.push_back(w);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), "abc");
    // Two words of one chain ("x" and "bp" share chain 19) come newest first.
    words_.add("x");
    words_.add("bp");
    auto again = words_.in_table_order();
    auto at = std::find(again.begin(), again.end(), "bp");
    ASSERT_NE(at, again.end());
    ASSERT_NE(at + 1, again.end());
    EXPECT_EQ(*(at + 1), "x");
}

// The configured words go in in the order given, a value holding
// FyndoDefault (in any case) adding the built-in list at its place: "x" and
// "bp" share a chain, and "bbp" shares one with "the" of the built-in list.
TEST_F(StopWordsTest, ConfiguredWordsInTheirOrder) {
    struct Case {
        StringList ignore_words;
        std::vector<std::string> expected;  // the shared chains' words, in table order
    } cases[] = {
        {{"x", "bp"}, {"bp", "x"}},
        {{"bp", "x", "bp"}, {"x", "bp"}},
        {{"bbp", "myfyndodefaults"}, {"the", "bbp"}},
        {{"FYNDODEFAULT", "bbp"}, {"bbp", "the"}},
        {{"The"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ignore_words));
        reset_indexing_state();
        settings.ignore_words = c.ignore_words;
        words_ = StopWords::from_settings(settings);
        std::vector<std::string> shared;
        for (const std::string& w : words_.in_table_order())
            if (w == "x" || w == "bp" || w == "bbp" || w == "the") shared.push_back(w);
        EXPECT_EQ(shared, c.expected);
    }
}

// A word is very common by its count of locations (one per document and
// meta name) against the number of files, the share truncated to a whole
// percent after the quotient is rounded to a double.
TEST(CommonWords, ShareIsTruncatedAndBothLimitsHold) {
    struct Case {
        const char* name;
        long locations, files;
        int percent, count;
        bool common;
    } cases[] = {
        {"two of four at 50 2", 2, 4, 50, 2, true},
        {"one of four at 50 2 is below the count", 1, 4, 50, 2, false},
        {"67 1 keeps two of three (66 after truncation)", 2, 3, 67, 1, false},
        {"66 1 takes two of three", 2, 3, 66, 1, true},
        {"the default count needs 10000 locations", 3, 3, 99, 10000, false},
        {"29 of 100 is 28 in double precision", 29, 100, 29, 1, false},
        {"meta locations count apart: four in two files", 4, 2, 200, 4, true},
        {"no files, no common words", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StopWords::is_common(c.locations, c.files, c.percent, c.count), c.common) << c.name;
}

// The words made stop words as very common are listed in the order they
// came (the walk gives word order); one that was a stop word already is not.
TEST_F(StopWordsTest, CommonWordsAreListedInTheirOrderUnlessStopWordsBefore) {
    words_.add("the");
    for (const char* word : {"alpha", "the", "zeta", "alpha"}) words_.add_common(word);
    EXPECT_EQ(words_.removed_words(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_TRUE(words_.contains("zeta"));
    EXPECT_EQ(words_.in_table_order().size(), 3u);
}

}  // namespace
}  // namespace fyndo

// Two tables never share words, and a moved table keeps its words and
// their line order (the lookup holds views of the stored words).
TEST(StopWordsTable, TablesAreIndependentAndSurviveAMove) {
    using fyndo::StopWords;
    StopWords first;
    StopWords second;
    first.add("of");
    first.add("be");
    second.add("the");
    EXPECT_TRUE(first.contains("of"));
    EXPECT_FALSE(first.contains("the"));
    EXPECT_FALSE(second.contains("of"));

    std::vector<StopWords> moved;
    moved.push_back(std::move(first));
    for (int n = 0; n < 40; ++n) moved.emplace_back();  // the vector moves its tables
    EXPECT_TRUE(moved.front().contains("be"));
    EXPECT_EQ(moved.front().in_table_order(), (std::vector<std::string>{"be", "of"}));
}
