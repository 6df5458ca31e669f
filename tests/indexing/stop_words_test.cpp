// Stop words: the built-in list, table order, and very common words.
#include "indexing/stop_words.h"

#include "test_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fyndo {
namespace {

// The settings of the runs this file's tests make.
Settings settings;

class StopWordsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_indexing_state(settings); }
};

TEST_F(StopWordsTest, BuiltinListAndTableOrder) {
    add_builtin_stop_words();
    add_builtin_stop_words();
    std::vector<std::string> words = stop_words_in_table_order();
    EXPECT_EQ(words.size(), 336u);
    EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), 336u);
    for (const char* w : {"a", "i.e.", "inc.", "wouldn't", "yourselves", "we"}) EXPECT_TRUE(is_stop_word(w)) << w;
    EXPECT_FALSE(is_stop_word("The"));
    // Chains in ascending hash order, each from its most recent word.
    for (std::size_t i = 1; i < words.size(); ++i)
        ASSERT_LE(string_hash_101(words[i - 1]), string_hash_101(words[i])) << words[i];
    clear_stop_words();
    add_stop_word("abc");  // chain 0
    add_stop_word("the");  // chain 65
    add_stop_word("bbb");
    add_stop_word("the");
    std::vector<std::string> order;
    for (const std::string& w : stop_words_in_table_order()) order.push_back(w);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.front(), "abc");
    // Two words of one chain ("x" and "bp" share chain 19) come newest first.
    add_stop_word("x");
    add_stop_word("bp");
    auto again = stop_words_in_table_order();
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
        reset_indexing_state(settings);
        settings.ignore_words = c.ignore_words;
        add_configured_stop_words(settings);
        std::vector<std::string> shared;
        for (const std::string& w : stop_words_in_table_order())
            if (w == "x" || w == "bp" || w == "bbp" || w == "the") shared.push_back(w);
        EXPECT_EQ(shared, c.expected);
    }
}

TEST_F(StopWordsTest, CommonWordRemovalUsesLocationsAndTruncatedPercent) {
    struct Case {
        const char* name;
        int files;
        std::vector<int> documents_of_word;  // per word: documents it occurs in
        int percent, count;
        std::vector<bool> removed;
    } cases[] = {
        {"50 2 over four documents", 4, {2, 1}, 50, 2, {true, false}},
        {"67 1 keeps two of three (66 after truncation)", 3, {2}, 67, 1, {false}},
        {"66 1 removes two of three", 3, {2}, 66, 1, {true}},
        {"defaults need 10000 locations", 3, {3}, 99, 10000, {false}},
        {"29 of 100 is 28 in double precision", 100, {29}, 29, 1, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_indexing_state(settings);
        for (std::size_t w = 0; w < c.documents_of_word.size(); ++w)
            for (int d = 1; d <= c.documents_of_word[w]; ++d)
                add_word_occurrence(std::string("word") + char('a' + w), d, 0, 1, 1);
        long expected = 0;
        for (bool r : c.removed) expected += r;
        EXPECT_EQ(remove_common_words(settings, c.files, c.percent, c.count), expected);
        for (std::size_t w = 0; w < c.removed.size(); ++w)
            EXPECT_EQ(is_stop_word(std::string("word") + char('a' + w)), c.removed[w]) << w;
        EXPECT_EQ(static_cast<long>(removed_words().size()), expected);
    }
}

TEST_F(StopWordsTest, MetaLocationsCountTwiceAndRemovedWordsKeepWordOrder) {
    for (int d = 1; d <= 2; ++d) {
        add_word_occurrence("zeta", d, 0, 1, 1);
        add_word_occurrence("zeta", d, 0, 1, 2);
        add_word_occurrence("alpha", d, 0, 1, 1);
        add_word_occurrence("alpha", d, 0, 1, 2);
    }
    EXPECT_EQ(remove_common_words(settings, 2, 200, 4), 2);
    EXPECT_EQ(removed_words(), (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(distinct_word_count(), 2);
    EXPECT_EQ(remove_common_words(settings, 0, 0, 0), 0);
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
