// Tests of the path rewriting rules: application, replace-all, validation.
#include "config/replace_rules.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fyndo {
namespace {

// Rules of these words, read as one line.
ReplaceRules rules_of(const StringList& words) {
    ReplaceRules rules;
    rules.add_line(words);
    return rules;
}

TEST(ReplaceRulesTest, AppliesOperationsInListOrder) {
    const std::string long_a(1998, 'a');
    const struct {
        StringList rules;
        std::string path;
        std::string expected;
    } cases[] = {
        {{}, "/any/path", "/any/path"},
        {{"replace", "/home/www/", "/pub/"}, "/home/www/docs/a.html", "/pub/docs/a.html"},
        {{"replace", "a", "b"}, "banana", "bbnbnb"},
        {{"replace", "^a", "b"}, "aaa", "baa"},
        {{"remove", "\\.html$"}, "x.html", "x"},
        {{"remove", "["}, "a[b.html", "a[b.html"},
        {{"append", ".old", "prepend", "new/"}, "a", "new/a.old"},
        {{"prepend", "new/", "append", ".old"}, "a", "new/a.old"},
        {{"replace", "a", "b", "replace", "b", "c"}, "ab", "cc"},
        // A replacement missing at the very end of the list is the empty text.
        {{"replace", "x"}, "xaxbx", "ab"},
        // An operation without its argument at the end does nothing.
        {{"replace", "a", "b", "append"}, "a", "b"},
        {{"prepend"}, "a", "a"},
        {{"foo", "replace", "a", "b"}, "banana", "bbnbnb"},
        {{"foo", "bar"}, "a", "a"},
        // Operation words are found anywhere in a word, in any case.
        {{"Replace", "a", "b", "APPEND", "!", "xRemovex", "n"}, "banana", "bbbb!"},
        // Application tries replace before append: "appendreplace" replaces.
        {{"appendreplace", "a", "b"}, "banana", "bbnbnb"},
        // The replacement is used literally: no back-references.
        {{"replace", "(a)", "\\1&"}, "ba", "b\\1&"},
        // Replace-all resumes after the inserted text, so it always ends.
        {{"replace", "a", "aa"}, "aaa", "aaaaaa"},
        // Empty matches: the replacement goes in and one byte is stepped over.
        {{"replace", "x*", "-"}, "ab", "-a-b-"},
        {{"replace", "x*", "-"}, "xxa", "--a-"},
        {{"replace", "x*", "-"}, "", "-"},
        {{"replace", "^", "/"}, "ab", "/ab"},
        {{"replace", "$", "/"}, "ab", "ab/"},
        {{"remove", "b*"}, "abba", "aa"},
        // The 1999-character limit drops the whole operation, nothing else.
        {{"replace", "a", "bb"}, long_a, long_a},
        {{"replace", "a", "bb", "append", "."}, long_a, long_a + "."},
        {{"append", ".x"}, long_a, long_a},
        {{"prepend", "x/"}, long_a, long_a},
        {{"append", "x"}, long_a, long_a + "x"},
        {{"replace", "a$", "bb"}, long_a, long_a.substr(1) + "bb"},
        {{"replace", "a$", "bbb"}, long_a, long_a},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& word : c.rules) joined += "[" + word + "]";
        EXPECT_EQ(rules_of(c.rules).apply(c.path), c.expected) << joined << " on " << c.path.substr(0, 40);
        // Read over several lines, the rules apply the same.
        ReplaceRules by_words;
        for (const std::string& word : c.rules) by_words.add_line({word});
        EXPECT_EQ(by_words.apply(c.path), c.expected) << joined << " word by word";
    }
}

TEST(ReplaceRulesTest, RegexReplaceLeavesTextAloneWithoutMatch) {
    EXPECT_EQ(regex_replace("abc", Pattern("("), "x"), "abc");
    EXPECT_EQ(regex_replace("abc", Pattern("z"), "x"), "abc");
    EXPECT_EQ(regex_replace("abc", Pattern("B"), "x"), "abc");
    EXPECT_EQ(regex_replace("a.b", Pattern("\\."), "/"), "a/b");
}

TEST(ReplaceRulesTest, CompiledPatternKeepsLineStartSemantics) {
    // The same compiled pattern serves replace-all (with searches that are not
    // at a line start) and later plain matches.
    const Pattern pattern("^a");
    EXPECT_EQ(regex_replace("aaa", pattern, "b"), "baa");
    ASSERT_NE(pattern.regex(), nullptr);
    EXPECT_EQ(regexec(pattern.regex(), "abc", 0, nullptr, 0), 0);
    EXPECT_TRUE(pattern.matches("abc"));
    EXPECT_EQ(Pattern("(").regex(), nullptr);
    EXPECT_FALSE(Pattern("(").matches("("));
}

// The lines, read in turn, until one is found to hold an illegal pattern:
// "<valid>" when all pass, "<status N>" for an error of another kind.
std::string illegal_pattern_found(const std::vector<StringList>& lines) {
    ReplaceRules rules;
    for (const StringList& line : lines) {
        const std::optional<Error> error = error_of([&] { rules.add_line(line); });
        if (!error) continue;
        if (error->kind() != Error::Kind::illegal_pattern)
            return "<status " + std::to_string(error->exit_status()) + ">";
        return error->message();
    }
    return "<valid>";
}

TEST(ReplaceRulesTest, ValidationStopsAtFirstBadReplacePattern) {
    EXPECT_EQ(illegal_pattern_found({{"replace", "(", "z"}}), "(");
    EXPECT_EQ(illegal_pattern_found({{"foo", "replace", "a", "b", "REPLACE", "[", "x", "replace", "(", "y"}}), "[");
    // The pattern goes to the report as read; the report cuts it at a 0 byte.
    EXPECT_EQ(illegal_pattern_found({{"replace", std::string("(\0a", 3), "z"}}), std::string("(\0a", 3));
}

// Stacked or nested repetitions, or long chains of parts that may match
// nothing, would keep the compiler busy for minutes: such patterns count as
// not compiling; large single bounds still do.
TEST(ReplaceRulesTest, PatternsThatExpandTooFarDoNotCompile) {
    const struct {
        std::string pattern;
        bool compiles;
    } cases[] = {
        {"a{32767}", true},
        {"(ab|[]x[:alpha:]]){60}(c{100}){100}", true},
        {"(a{255}){255}", true},
        {"x++", true},
        {"\\{1000\\}{3}", true},
        {"a" + std::string(40, '+'), false},
        {"(((((((((((((((((((((((((((((((((((((((((a)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+)+", false},
        {"((a{900}){900})", false},
        {"(a*+){300}{300}", false},
        {"[]{}]{2000}{40}", false},
        // Parts that may match nothing cost the compiler the square of their number.
        {".*\\.html?$", true},
        {"(a*){1000}", true},
        {"a{0,1000}", true},
        {"a*" + std::string(12, '+'), false},
        {"(a*){3000}", false},
        {"a{0,32767}", false},
        {"((a*){60}){60}", false},
        {"()*{2000}", false},
        {"(|a){3000}", false},
        // Back-references can take exponential time to match.
        {"(.*)(.*)(.*)(.*)(.*)\\5\\4\\3\\2\\1x", false},
        {"(a)\\1", false},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)\\9", false},
        {"[\\1](a)", true},     // inside a bracket expression: the byte 1 or a backslash
        {"[]\\1](a)", true},
        {"(a)\\\\1", true},   // an escaped backslash, then the digit
        {"a\\0", true},
        {"a\\", false},        // a trailing backslash does not compile
    };
    for (const auto& c : cases) EXPECT_EQ(Pattern(c.pattern).valid(), c.compiles) << c.pattern;
    // The pattern the fuzzer found: a configuration line that kept the run
    // compiling for minutes now ends it at once as illegal.
    const std::string found = "\xd6\xd6\xd6\xd6" + std::string(108, '+') + "\xd6" "Au\xfe\xff" "laceRu";
    EXPECT_EQ(illegal_pattern_found({{"replace", found, "x"}}), found);
}

// Each ReplaceRules line checks only what the lines before it left
// unchecked, with the same outcome as a check of the whole list.
TEST(ReplaceRulesTest, ValidationGoesOnWhereTheLastLineStopped) {
    const struct {
        std::vector<StringList> lines;
        bool illegal;
    } cases[] = {
        {{{"replace", "a", "b"}, {"replace", "("}}, true},
        {{{"replace"}, {"("}}, true},                      // the pattern on the next line
        {{{"replace", "a"}, {"(", "remove", "("}}, false},   // "(" is the replacement
        {{{"append"}, {"replace", "("}}, false},           // "replace" is append's argument
        {{{"x", "prepend"}, {"y", "replace", "["}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(illegal_pattern_found(c.lines), c.illegal ? c.lines[1].back() : "<valid>") << c.lines[1][0];
}

TEST(ReplaceRulesTest, ValidationPassesOverEverythingElse) {
    const StringList lists[] = {
        {"remove", "["},                   // remove patterns are not checked
        {"append", "(", "prepend", "["},   // arguments of append and prepend
        {"appendreplace", "(", "z"},       // validation tests append first
        {"replace", "a", "(", "remove"},   // a replacement is not a pattern
        {"replace"},                       // list ends inside an operation
        {"foo", "(", "["},
    };
    for (const StringList& rules : lists) EXPECT_EQ(illegal_pattern_found({rules}), "<valid>") << rules[0];
}

}  // namespace
}  // namespace fyndo
