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


std::string joined(const StringList& tokens) {
    std::string text;
    for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
    return text;
}
std::string joined(const QueryTree& tree) { return joined(tree.tokens()); }

TEST(QueryTest, Tokenizing) {
    Settings settings;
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
    const Settings settings;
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
        QueryTree grouped = group_query(parse_query(c.query, settings.max_word_limit));
        EXPECT_EQ(joined(grouped), c.grouped) << c.query;
        EXPECT_EQ(joined(group_query(grouped)), c.regrouped) << c.query;
    }
    EXPECT_TRUE(is_operator_word("not"));
    EXPECT_FALSE(is_operator_word("And"));
    EXPECT_FALSE(is_operator_word("nota"));
}

TEST(QueryTest, WildcardsExpandOverTheFilesWords) {
    const Settings settings;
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
        EXPECT_EQ(joined(evaluator.expand_wildcards(group_query(parse_query(c.query, settings.max_word_limit)))),
                  c.expanded)
            << c.query;
}

// Query words read as documents' words: the pieces the indexer makes of a
// word are what the query looks up.
TEST(QueryTest, WordsReadAsDocumentsReadThem) {
    Settings plain;
    Settings utf8;
    utf8.document_encoding = DocumentEncoding::Utf8;
    Settings accents = utf8;
    accents.ignore_accents = true;
    Settings hyphens;
    hyphens.word_characters = CharacterSet(std::string(DEFAULT_WORD_CHARACTERS) + "-_");
    Settings short_words;
    short_words.min_word_limit = 3;
    short_words.max_word_limit = 5;
    struct Case {
        const Settings* settings;
        const char* query;
        const char* read;
    } cases[] = {
        // Whole words stay as they are, operators and groups too.
        {&plain, "alpha or (beta not gamma)", "alpha or ( beta not gamma )"},
        {&plain, "e.g python3.11", "e.g python3.11"},
        // Split where documents split them: one operand of pieces.
        {&plain, "utf-8", "(pieces utf and 8 )"},
        {&plain, "a or x_y", "a or (pieces x and y )"},
        {&plain, "SSL_CTX_new", "(pieces ssl and ctx and new )"},
        {&plain, "not e-mail", "not (pieces e and mail )"},
        // Ends stripped as in documents; a word that reads as one other word.
        {&plain, "'quoted' running. e.g. \"x\"", "quoted running e.g x"},
        // No word in it, or refused whole: kept, found nowhere as before.
        {&plain, "- ++ 1234567890123456789012345678901234567890x", "- ++ 1234567890123456789012345678901234567890x"},
        // A piece that is an operator word cannot be a word of the query.
        {&plain, "rock-and-roll x-or", "(pieces rock and roll ) x"},
        {&plain, "and. not", "and. not"},
        // Wildcards: the last piece keeps its star when the text ends in it.
        {&plain, "ssl_ctx_n* wal*x", "(pieces ssl and ctx and n* ) wal*x"},
        {&plain, "ssl_* *pie foo.*", "ssl *pie foo.*"},
        // A meta name is kept; its operand is read.
        {&plain, "author=x_y", "author = (pieces x and y )"},
        {&plain, "a\\=b", "(pieces a and b )"},
        // The word characters decide.
        {&hyphens, "utf-8 x86_64", "utf-8 x86_64"},
        // Word limits refuse pieces as they refuse document words.
        {&short_words, "foo-a gnu-linux", "foo (pieces gnu and linux )"},
        {&short_words, "ab", "ab"},
        // UTF-8: every script's letters, folded by the file's mode.
        {&utf8, "LÖWIS Straße café—bar", "löwis strasse (pieces café and bar )"},
        {&accents, "Café-Crème", "(pieces cafe and creme )"},
        {&utf8, "l&ouml;wis x&#8212;y", "löwis (pieces x and y )"},
        // Text written without spaces is read in pairs of characters, as in
        // documents; one character stays one.
        {&utf8, "ネットワーク 設定 字", "(pieces ネッ and ット and トワ and ワー and ーク ) 設定 字"},
        {&utf8, "Linuxカーネル*", "(pieces linux and カー and ーネ and ネル* )"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(read_query_words(parse_query(c.query, c.settings->max_word_limit), *c.settings)), c.read)
            << c.query;
    // The answer shows the pieces' group as a group.
    EXPECT_EQ(joined(read_query_words(parse_query("a_b", 40), plain).shown_tokens()), "( a and b )");
    // Read again (the grouped list the next index file starts from), the
    // pieces stay what they are.
    QueryTree once = group_query(read_query_words(parse_query("x_y or not author=a-b", 40), plain));
    EXPECT_EQ(joined(read_query_words(once, plain)), joined(once));
}

// An index file that holds as one word what the reader cuts or changes (made
// with other word characters, or before runs of kana were cut into pairs)
// has the word looked up whole, folded as the search folded it then.
TEST(QueryTest, WordsTheFileHoldsWholeStayWhole) {
    const StringList held_words = {"utf-8", "running.", "x_y", "cafe-creme", "ネットワーク", "ssl_ctx_new", "or",
                                   "type.", "type",     "'typed", "utf"};
    const HeldWord held = [&held_words](const std::string& word, bool prefix) {
        for (const std::string& w : held_words)
            if (prefix ? w.compare(0, word.size(), word) == 0 : w == word) return true;
        return false;
    };
    Settings plain;
    Settings utf8;
    utf8.document_encoding = DocumentEncoding::Utf8;
    Settings accents = utf8;
    accents.ignore_accents = true;
    Settings accents_stemmed = accents;
    accents_stemmed.stemming_language = "french";
    Settings quotes;
    quotes.word_characters = CharacterSet(std::string(DEFAULT_WORD_CHARACTERS) + "'");
    struct Case {
        const Settings* settings;
        const char* query;
        const char* read;
    } cases[] = {
        // Held whole: kept whole; not held: pieces, as for any file.
        {&plain, "utf-8 or e-mail", "utf-8 or (pieces e and mail )"},
        {&plain, "running. walking.", "running. walking"},
        // A word that nothing cuts, read as one other word the file holds
        // too (a comment's "type.", a stem of "type.s"), is that word; a
        // word cut to one piece is kept whole where the file holds it.
        {&plain, "type. \"the type.\" utf-*", "type \"the type\" utf-*"},
        {&quotes, "'type*", "type*"},
        {&plain, "not x_y author=x_y", "not x_y author = x_y"},
        // Wildcards: held when a word of the file begins with the text.
        {&plain, "ssl_c* utf-8* x-z*", "ssl_c* utf-8* (pieces x and z* )"},
        {&plain, "*-8", "*-8"},
        // A phrase's word held whole is one word of the phrase.
        {&plain, "\"the utf-8 e-mail\"", "\"the utf-8 e mail\""},
        {&plain, "\"utf-8 or x_y\"", "\"utf-8  x_y\""},
        {&plain, "\"ssl_c* utf-8*\"", "\"ssl c utf 8\""},
        // Folded by the file's mode; accents off whenever the file ignores
        // them, stemmed or not, as the search took them off before.
        {&accents, "Café-Crème Cafe-Bar", "cafe-creme (pieces cafe and bar )"},
        {&accents_stemmed, "CAFÉ-CRÈME", "cafe-creme"},
        {&utf8, "Café-Crème", "(pieces café and crème )"},
        {&utf8, "ネットワーク ネットワー", "ネットワーク (pieces ネッ and ット and トワ and ワー )"},
        {&utf8, "ネットワ*", "ネットワ*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(read_query_words(parse_query(c.query, c.settings->max_word_limit), *c.settings, held)),
                  c.read)
            << c.query;
    // The next index file is read from the grouped tree of the one before:
    // pieces that file could not take whole are asked of this one again.
    const QueryTree first = group_query(read_query_words(parse_query("utf-8 or not e-mail", 40), plain));
    EXPECT_EQ(joined(first), "(pieces utf and 8 ) or ( not (pieces e and mail ) )");
    EXPECT_EQ(joined(read_query_words(first, plain, held)), "utf-8 or ( not (pieces e and mail ) )");
    EXPECT_EQ(joined(read_query_words(read_query_words(first, plain, held), plain)),
              "(pieces utf and 8 ) or ( not (pieces e and mail ) )");
}

TEST(StopWordRemovalTest, StopWordsGoWithTheOperatorsTheyLeave) {
    const Settings settings;
    StopWords stop_words;
    for (const char* word : {"the", "of", "a", "not"}) stop_words.add(word);
    struct Case {
        const char* query;
        const char* kept;
    } cases[] = {
        // Nothing to remove: every list comes back whole, however odd.
        {"and foo", "and foo"},
        {"foo and or bar", "foo and or bar"},
        {"not", "not"},
        {"( ) and foo )", "( ) and foo )"},
        {"not title = foo bar", "not title = foo bar"},
        // A removed operand takes the operator before it, the first one the
        // operator after it; left to right, "a and the or b" is (a and the) or b.
        {"the and harbour", "harbour"},
        {"harbour or the", "harbour"},
        {"harbour the", "harbour"},
        {"x and the or y", "x or y"},
        {"the and of or harbour", "harbour"},
        {"harbour and or the and ship", "harbour and ship"},
        {"the and not harbour", "not harbour"},
        {"and the harbour", "and harbour"},
        {"harbour and the or", "harbour or"},
        // "not", qualifiers and groups without their operand go whole.
        {"x and not the or y", "x or y"},
        {"harbour not not the", "harbour"},
        {"harbour or title = the", "harbour"},
        {"title = the", ""},
        {"the = harbour", "the = harbour"},
        {"(the) and harbour", "harbour"},
        {"harbour and (the or of)", "harbour"},
        {"harbour and (the or ship)", "harbour and ( ship )"},
        {"(harbour and (the)) or ship", "( harbour ) or ship"},
        {"harbour and (the", "harbour"},
        // The grouped list that a second index file reads.
        {"foo ( not the ) bar", "foo bar"},
        {"( title = the ) or bar", "bar"},
        // Nothing left.
        {"the", ""},
        {"not the", ""},
        {"the and", ""},
        {"and the or", ""},
        {"(the) or (of)", ""},
        // A surplus ")" ends the query; what follows is read on its own.
        {"harbour ) the or ship", "harbour ) ship"},
    };
    for (const Case& c : cases) {
        std::string kept;
        for (const std::string& token : remove_stop_words(parse_query(c.query, settings.max_word_limit), stop_words).tokens())
            kept += (kept.empty() ? "" : " ") + token;
        EXPECT_EQ(kept, c.kept) << c.query;
    }
}

TEST(StopWordRemovalTest, PiecesOfOneWordAreOneOperand) {
    StopWords stop_words;
    stop_words.add("the");
    stop_words.add("of");
    const StringList some = {"harbour", WORD_PIECES_OPEN, "ship", "and", "the", ")"};
    EXPECT_EQ(remove_stop_words(QueryTree(some), stop_words).tokens(), (StringList{"harbour", WORD_PIECES_OPEN, "ship", ")"}));
    const StringList all = {"harbour", "or", WORD_PIECES_OPEN, "the", "and", "of", ")", "or", "ship"};
    EXPECT_EQ(remove_stop_words(QueryTree(all), stop_words).tokens(), (StringList{"harbour", "or", "ship"}));
}

}  // namespace
}  // namespace fyndo
