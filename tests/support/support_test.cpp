// Tests of the shared helpers: hashes, case-insensitive search and
// comparison, the configuration value readers, word order, the suffix test,
// the title reader and the file tests.
#include "support/support.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace fyndo {
namespace {

TEST(StringHash, SignedBytesUnsignedRemainder) {
    EXPECT_EQ(string_hash_101("abc"), 0u);
    EXPECT_EQ(string_hash_1009("abc"), 499u);
    EXPECT_EQ(string_hash_101("the"), 65u);
    EXPECT_EQ(string_hash_1009("the"), 784u);
    EXPECT_EQ(string_hash_101("\xE9"), 45u);
    EXPECT_EQ(string_hash_1009("\xE9"), 360u);
    EXPECT_EQ(string_hash_101(""), 0u);
    EXPECT_EQ(number_hash_1009(42), string_hash_1009("42"));
    EXPECT_EQ(number_hash_101(-7), string_hash_101("-7"));
}

TEST(StringList, AppendingToTwoListsKeepsEachInOrder) {
    StringList a, b;
    string_list_append(a, "a1");
    string_list_append(b, "b1");
    string_list_append(a, "a2");
    EXPECT_EQ(a, (StringList{"a1", "a2"}));
    EXPECT_EQ(b, (StringList{"b1"}));
}

TEST(FindNocase, Cases) {
    const std::size_t none = std::string_view::npos;
    struct {
        const char* text;
        const char* pattern;
        std::size_t expected;
    } cases[] = {
        {"it is YES", "yes", 6},
        {"overall", "all", 4},
        {"", "", none},
        {"", "x", none},
        {"abc", "", 0},
        {"ab", "abc", none},
        {"\xC9t\xC9", "\xE9", none},  // only A-Z fold
        {"IndexDir x", "indexdir", 0},
        // Candidates of both cases of the first byte, in text order.
        {"mEtMxmETA", "meta", 5},
        {"MaMeTa", "meta", 2},
        {"Mmmeta", "META", 2},
        {"xxmet", "meta", none},
        {"[a[b", "[B", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(find_nocase(c.text, c.pattern), c.expected) << c.text << " / " << c.pattern;
    const std::string pad(64, '-');
    EXPECT_EQ(find_nocase(pad + "mEtMxmETA", "meta"), 64u + 5);
    EXPECT_EQ(find_nocase(pad + "MaMeTa", "meta"), 64u + 2);
    EXPECT_EQ(find_nocase(pad + "Mmmeta", "META"), 64u + 2);
    EXPECT_EQ(find_nocase(pad + "xxmet", "meta"), none);
    EXPECT_EQ(find_nocase(pad + "[a[b", "[B"), 64u + 2);
    EXPECT_EQ(find_nocase(pad + "x", pad + "X"), 0u);
}

// Candidates are found eight bytes at a time: at every place in a text and
// every length around those words, the first match is the one a byte-by-byte
// search finds, for letters and for bytes whose bit 5 alone differs.
TEST(FindNocase, AsTheByteByByteSearchAtEveryPlace) {
    const auto plain = [](std::string_view text, std::string_view pattern) {
        for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
            std::size_t k = 0;
            while (k < pattern.size() && fold_lower(static_cast<unsigned char>(text[i + k])) ==
                                             fold_lower(static_cast<unsigned char>(pattern[k])))
                ++k;
            if (k == pattern.size()) return i;
        }
        return std::string_view::npos;
    };
    for (const std::string pattern : {"meta", "M", "[b", "{", "\r"})
        for (const std::string stand_in : {"MeTa", "mEt", "m", "[B", "{B", "[", "\r"})
            for (std::size_t length = 1; length <= 26; ++length)
                for (std::size_t at = 0; at < length; ++at) {
                    std::string text(length, '-');
                    text.replace(at, std::min(stand_in.size(), length - at), stand_in.substr(0, length - at));
                    if (at + 1 < length) text[length - 1] = pattern.back();
                    EXPECT_EQ(find_nocase(text, pattern), plain(text, pattern)) << text << " / " << pattern;
                }
}

TEST(CompareNocase, FoldedThenRawEnds) {
    EXPECT_EQ(compare_nocase("HTML", "html"), 0);
    EXPECT_LT(compare_nocase("abc", "ABD"), 0);
    EXPECT_GT(compare_nocase("abcd", "ABC"), 0);
    EXPECT_EQ(compare_nocase("ab", "abc"), -'c');
    // Bytes above 0x7F count negative.
    EXPECT_LT(compare_nocase("\xE9", "a"), 0);
}

TEST(NextValueToken, QuotedPlainAndDroppedTokens) {
    StringList values = value_tokens("\"My Name\" word\n", 0);
    EXPECT_EQ(values, (StringList{"My Name", "word"}));
    // The last token of a text without a line end is lost.
    EXPECT_EQ(value_tokens("one two", 0), (StringList{"one"}));
    EXPECT_TRUE(next_value_token("word").token.empty());
    EXPECT_TRUE(next_value_token("  \n").token.empty());
    EXPECT_TRUE(next_value_token("").token.empty());
    // An unclosed quote drops the token; two quotes end the list.
    EXPECT_TRUE(next_value_token("\"open\n").token.empty());
    EXPECT_EQ(value_tokens("a \"\" b\n", 0), (StringList{"a"}));

    ValueToken t = next_value_token("  \"x y\" z\n");
    EXPECT_EQ(t.token, "x y");
    EXPECT_EQ(t.used, 7u);  // through the closing quote
    t = next_value_token(" abc def");
    EXPECT_EQ(t.token, "abc");
    EXPECT_EQ(t.used, 4u);  // the ending space is not counted
    // Texts end at their first 0 byte.
    EXPECT_TRUE(next_value_token(std::string_view("ab\0 \n", 5)).token.empty());
}

TEST(NextValueToken, LongWordIsSplitAfter2000Characters) {
    std::string line = std::string(2500, 'x') + "\n";
    StringList values = value_tokens(line, 0);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].size(), 2000u);
    EXPECT_EQ(values[1].size(), 500u);
}

TEST(DirectiveValue, Cases) {
    struct {
        const char* line;
        const char* name;
        const char* expected;  // null: no value
    } cases[] = {
        {"IndexNameFoo bar\n", "IndexName", "Foo bar"},
        {"IndexName \"My index\" more words\n", "IndexName", "My index"},
        {"IndexName    \n", "IndexName", nullptr},
        {"IndexName", "IndexName", nullptr},
        {"indexname  x  \r\n", "IndexName", "x  \r"},
        {" IndexName x\n", "IndexName", nullptr},
        {"MinWordLimit 3", "MinWordLimit", "3"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> value = directive_value(c.line, c.name);
        if (c.expected)
            EXPECT_EQ(value, std::optional<std::string>(c.expected)) << c.line;
        else
            EXPECT_FALSE(value) << c.line;
    }
}

TEST(LeadingNumber, Cases) {
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12abc", 12}, {"+7", 7}, {"-3", -3}, {"abc", 0}, {"", 0}, {" 5", 0},
        {"99999999999999999999", INT_MAX}, {"-99999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(leading_number(c.text), c.expected) << c.text;
}

// Word characters shaped like the defaults: letters, a high letter, '&',
// digits and '.'.
const CharacterSet DEFAULT_LIKE("abcdefghijklmnopqrstuvwxyz\xE0\xE9&0123456789.");

TEST(WordOrder, FirstCharacterPositionThenBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"zebra", "0day", -1},  // letters before digits
        {"0day", "zebra", 1},
        {"apple", "apricot", -1},
        {"same", "same", 0},
        {"z", "\xE0", -1},  // high letters after z
        {"\xE0", "&x", -1},  // ... and before '&'
        // Bytes outside the word characters sort last, byte-wise among themselves.
        {"9", "#a", -1},
        {"#a", "$a", -1},
        {"$a", "#a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word_order(c.a, c.b, DEFAULT_LIKE), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(word_less(c.a, c.b, DEFAULT_LIKE), c.expected < 0) << c.a << " " << c.b;
    }
    // The order follows the word characters it is given.
    const CharacterSet digits_first("0123456789abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(word_order("zebra", "0day", digits_first), 1);
    EXPECT_EQ(word_order("#a", "zebra", digits_first), 1);
}

TEST(IsWordChar, FoldsAsciiOnly) {
    EXPECT_TRUE(is_word_char('Q', DEFAULT_LIKE));
    EXPECT_TRUE(is_word_char('.', DEFAULT_LIKE));
    EXPECT_TRUE(is_word_char(0xE9, DEFAULT_LIKE));
    EXPECT_FALSE(is_word_char(0xC9, DEFAULT_LIKE));  // no folding beyond A to Z
    EXPECT_FALSE(is_word_char('-', DEFAULT_LIKE));
    EXPECT_FALSE(is_word_char(0, DEFAULT_LIKE));
    const CharacterSet with_dash("abc-");
    EXPECT_TRUE(is_word_char('-', with_dash));
    EXPECT_TRUE(is_word_char('B', with_dash));
    EXPECT_FALSE(is_word_char('.', with_dash));
}

TEST(SuffixListed, Cases) {
    const StringList dotted{".html"}, plain{"html", "txt"}, empty;
    EXPECT_TRUE(suffix_listed("A.HTML", dotted));
    EXPECT_TRUE(suffix_listed("dir.v1/a.HTML", plain));
    EXPECT_TRUE(suffix_listed("notes.txt", plain));
    EXPECT_FALSE(suffix_listed("README", plain));
    EXPECT_FALSE(suffix_listed("a.htm", plain));
    EXPECT_FALSE(suffix_listed("a.abcdefghij", StringList{"abcdefghij"}));  // 10-character extension
    EXPECT_TRUE(suffix_listed("a.abcdefghi", StringList{"abcdefghi"}));
    EXPECT_TRUE(suffix_listed("anything", empty));
}

TEST(HtmlFileTitle, Cases) {
    TempDir dir;
    struct {
        const char* contents;
        const char* expected;
    } cases[] = {
        {"<html><head><TITLE>  \"A\n title\" </Title></head>", "A  title"},
        {"<title>Say \"hi\"</title>", "Say 'hi"},  // the trailing quote is trimmed first
        {"<title><b></b></title>", "page.html"},
        {"<title>Early <b>bold</b> late</title>", "Early"},
        {"no title here\n", "page.html"},
        {"\n\n\n\n\n\n\n\n\n\n\n<title>Line 12</title>", "Line 12"},
        {"\n\n\n\n\n\n\n\n\n\n\n\n<title>Line 13</title>", "page.html"},
        {"<title>Unclosed <", "page.html"},
        // White space between the name and the ">", as DocBook writes it.
        {"<title\n>Users and groups</title\n>", "Users and groups"},
        {"<TITLE \t\r\n >Spaced</title  >", "Spaced"},
        {"<title\n>Closed plainly</title>", "Closed plainly"},
        // Only white space: a name with anything else after it is another tag.
        {"<title lang=en>With attributes</title>", "page.html"},
        {"<ti tle>Split name</title>", "page.html"},
        {"<x title>Attribute</title>", "page.html"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file("page.html", c.contents);
        EXPECT_EQ(html_file_title(path, "/some/where/page.html"), c.expected) << c.contents;
    }
    EXPECT_EQ(html_file_title(dir.path() + "/missing.html", "x/y/missing.html"), "missing.html");
    EXPECT_EQ(html_file_title(dir.path() + "/missing.html", "plain"), "plain");
}

// The title read from the first bytes of a text: when the reader decides
// there, it is the whole text's title; when it needs more, no value.
TEST(HtmlStartTitle, DecidedWithinTheStartOrNotAtAll) {
    const std::string texts[] = {
        "<html><head><TITLE>  \"A\n title\" </Title></head> body",
        "<title>Early <b>bold</b> late</title>",
        "<title><b></b></title> after",
        "no title here\n\n\n\n\n\n\n\n\n\n\n\n\nline 13 <title>Late</title>",
        "\n\n\n\n\n\n\n\n\n\n\n<title>Line 12</title>",
        std::string("<x\0<title>", 10) + ">Not a title</title>",
        "<title>Unclosed <",
        "",
    };
    for (const std::string& text : texts) {
        const std::string whole = html_text_title(text, "a/page.html");
        int decided = 0;
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            const std::optional<std::string> title = html_start_title(text.substr(0, cut), "a/page.html");
            if (!title) continue;
            ++decided;
            EXPECT_EQ(*title, whole) << text << " cut at " << cut;
        }
        // Where the title closes (or the twelfth line ends), the start decides.
        const bool decides_early = text.find("</") != std::string::npos || text.find("line 13") != std::string::npos;
        EXPECT_EQ(decided > 0, decides_early) << text;
    }
}

TEST(FileTests, RegularDirectoryAndLink) {
    TempDir dir;
    std::string file = dir.file("f", "x");
    std::string link = dir.path() + "/l";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_TRUE(is_regular_file(file));
    EXPECT_TRUE(is_regular_file(link));
    EXPECT_FALSE(is_regular_file(dir.path()));
    EXPECT_TRUE(is_directory(dir.path()));
    EXPECT_FALSE(is_directory(file));
    EXPECT_TRUE(is_symbolic_link(link));
    EXPECT_FALSE(is_symbolic_link(file));
    EXPECT_FALSE(is_regular_file(dir.path() + "/missing"));
}

// A fatal error is thrown, to be reported by the driver.
TEST(Error, FatalErrorThrowsItsMessage) {
    try {
        fatal_error("Something broke.");
        FAIL() << "fatal_error returned";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::fatal);
        EXPECT_EQ(error.message(), "Something broke.");
        EXPECT_EQ(error.exit_status(), 255);
    }
}

}  // namespace
}  // namespace fyndo
