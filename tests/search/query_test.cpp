// Tokenizing, grouping and wildcard expansion of queries.
#include "search/query.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "vocabulary/stop_words.h"
#include "search/evaluate.h"
#include "indexfile/index_reader.h"

#include <gtest/gtest.h>

#include "common/index_builder.h"

namespace fyndo {
namespace {

// The settings of the runs this file's tests make.
Settings settings;

std::string joined(const StringList& tokens) {
    std::string text;
    for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
    return text;
}

TEST(QueryTest, Tokenizing) {
    settings = Settings{};
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"Foo BAR", "foo bar"},
        {"a\\=b", "a=b"},
        {"a=b", "a = b"},
        {"foo(bar)", "foo ( bar )"},
        {"one\ttwo\vthree\fcr\rend", "one two three cr end"},
        {"first\nignored words", "first"},
        {" ", ""},
        {"=x", "= x"},
        {"\\=x", "=x"},
        {"caf&eacute; x", "caf\xE9 x"},
        {"\xC9t\xE9", "\xC9t\xE9"},  // bytes above 127 are never folded
        {"prefix* *star", "prefix* *star"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(tokenize_query(c.text, settings.max_word_limit)), c.tokens) << c.text;
}

TEST(QueryTest, GroupingAndRegrouping) {
    struct Case {
        const char* query;
        const char* grouped;
        const char* regrouped;  // the grouped list grouped again
    } cases[] = {
        {"foo not bar", "foo ( not bar )", "foo ( ( not bar ) )"},
        {"title=foo bar", "( title = foo ) bar", "( ( title = foo ) ) bar"},
        {"title=(a or b)", "( title = ( a or b ) )", "( ( title = ( a or b ) ) )"},
        {"not (a b)", "( not ( a b ) )", "( ( not ( a b ) ) )"},
        {"not title=foo bar", "( not ( title = foo ) bar )", "( ( not ( ( title = foo ) ) ) bar )"},
        {"not title=foo", "( not ( title = foo )", "( ( not ( ( title = foo ) ) )"},
        {"= x", "= ( x )", "= ( ( x ) )"},
        {"a or b c", "a or b c", "a or b c"},
    };
    for (const Case& c : cases) {
        StringList grouped = group_query(tokenize_query(c.query, settings.max_word_limit));
        EXPECT_EQ(joined(grouped), c.grouped) << c.query;
        EXPECT_EQ(joined(group_query(grouped)), c.regrouped) << c.query;
    }
    EXPECT_TRUE(is_operator_word("not"));
    EXPECT_FALSE(is_operator_word("And"));
    EXPECT_FALSE(is_operator_word("nota"));
}

TEST(QueryTest, WildcardsExpandOverTheFilesWords) {
    using fyndo_test::TestIndex;
    TestIndex index;
    index.word("bar", {{1, 5, 1, 1}});
    index.word("foo", {{1, 5, 1, 1}});
    index.word("foo1", {{1, 5, 1, 1}});
    index.word("foo2", {{2, 5, 1, 1}});
    index.word("fox", {{2, 5, 1, 1}});
    index.word("g", {{2, 5, 1, 1}});
    index.word("\x01odd", {{2, 5, 1, 1}});
    index.file("a.html", "A");
    index.file("b.html", "B");
    IndexFile file;
    ASSERT_TRUE(file.open(fyndo_test::write_temp_file(fyndo_test::build_index(index), "wild.fyndora")));
    IndexReader reader(file);
    reader.load_offsets();
    StopWords no_stop_words;
    Evaluator evaluator(reader, settings, no_stop_words, {});
    struct Case {
        const char* query;
        const char* expanded;
    } cases[] = {
        {"foo*", "( foo or foo1 or foo2 )"},
        {"foo1*x", "( foo1 )"},
        {"fo* bar", "( foo or foo1 or foo2 or fox ) bar"},
        {"fz*", "thisisnotaword"},
        {"h*", "thisisnotaword"},
        {"*foo", "*foo"},
        {"\x01*", "thisisnotaword"},
        {"title=f*", "( title = ( foo or foo1 or foo2 or fox ) )"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(evaluator.expand_wildcards(group_query(tokenize_query(c.query, settings.max_word_limit)))),
                  c.expanded)
            << c.query;
}

}  // namespace
}  // namespace fyndo
