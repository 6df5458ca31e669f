// Tests of the path rewriting rules: application, replace-all, validation.
#include "config/replace_rules.h"

#include "config/settings.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fyndo {
namespace {

class ReplaceRulesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

TEST_F(ReplaceRulesTest, AppliesOperationsInListOrder) {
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
        settings.replace_rules = c.rules;
        std::string joined;
        for (const std::string& word : c.rules) joined += "[" + word + "]";
        EXPECT_EQ(apply_replace_rules(c.path), c.expected) << joined << " on " << c.path.substr(0, 40);
    }
}

TEST_F(ReplaceRulesTest, RegexReplaceLeavesTextAloneWithoutMatch) {
    EXPECT_EQ(regex_replace("abc", "(", "x"), "abc");
    EXPECT_EQ(regex_replace("abc", "z", "x"), "abc");
    EXPECT_EQ(regex_replace("abc", "B", "x"), "abc");
    EXPECT_EQ(regex_replace("a.b", "\\.", "/"), "a/b");
}

TEST_F(ReplaceRulesTest, CachedPatternKeepsLineStartSemantics) {
    // The same compiled pattern serves replace-all (with searches that are not
    // at a line start) and later plain matches.
    EXPECT_EQ(regex_replace("aaa", "^a", "b"), "baa");
    const regex_t* regex = compiled_pattern("^a");
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(regexec(regex, "abc", 0, nullptr, 0), 0);
    EXPECT_EQ(compiled_pattern("^a"), regex);
    EXPECT_EQ(compiled_pattern("("), nullptr);
    EXPECT_EQ(compiled_pattern("("), nullptr);
}

// The pattern validation finds illegal; "<valid>" when it returns, "<status N>"
// for an error of another kind.
std::string illegal_pattern_found() {
    const std::optional<Error> error = error_of(validate_replace_rules);
    if (!error) return "<valid>";
    if (error->kind() != Error::Kind::illegal_pattern) return "<status " + std::to_string(error->exit_status()) + ">";
    return error->message();
}

TEST_F(ReplaceRulesTest, ValidationStopsAtFirstBadReplacePattern) {
    settings.replace_rules = {"replace", "(", "z"};
    EXPECT_EQ(illegal_pattern_found(), "(");
    settings.replace_rules = {"foo", "replace", "a", "b", "REPLACE", "[", "x", "replace", "(", "y"};
    settings.replace_rules_checked = 0;
    EXPECT_EQ(illegal_pattern_found(), "[");
    // The pattern goes to the report as read; the report cuts it at a 0 byte.
    settings.replace_rules = {"replace", std::string("(\0a", 3), "z"};
    settings.replace_rules_checked = 0;
    EXPECT_EQ(illegal_pattern_found(), std::string("(\0a", 3));
}

// Stacked or nested repetitions, or long chains of parts that may match
// nothing, would keep the compiler busy for minutes: such patterns count as
// not compiling; large single bounds still do.
TEST_F(ReplaceRulesTest, PatternsThatExpandTooFarDoNotCompile) {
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
    for (const auto& c : cases) EXPECT_EQ(compiled_pattern(c.pattern) != nullptr, c.compiles) << c.pattern;
    // The pattern the fuzzer found: a configuration line that kept the run
    // compiling for minutes now ends it at once as illegal.
    settings.replace_rules = {"replace", "\xd6\xd6\xd6\xd6" + std::string(108, '+') + "\xd6" "Au\xfe\xff" "laceRu", "x"};
    EXPECT_EQ(illegal_pattern_found(), settings.replace_rules[1]);
}

// Each ReplaceRules line checks only what the lines before it left
// unchecked, with the same outcome as a check of the whole list.
TEST_F(ReplaceRulesTest, ValidationGoesOnWhereTheLastLineStopped) {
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
    for (const auto& c : cases) {
        reset_settings();
        std::string found;
        for (const StringList& line : c.lines) {
            settings.replace_rules.insert(settings.replace_rules.end(), line.begin(), line.end());
            found = illegal_pattern_found();
            if (found != "<valid>") break;
        }
        EXPECT_EQ(found, c.illegal ? c.lines[1].back() : "<valid>") << c.lines[1][0];
    }
    // A rule that a line before passed is not checked again.
    reset_settings();
    settings.replace_rules = StringList(3, "a");
    settings.replace_rules[0] = "replace";
    EXPECT_EQ(illegal_pattern_found(), "<valid>");
    settings.replace_rules[1] = "(";
    settings.replace_rules.push_back("append");
    EXPECT_EQ(illegal_pattern_found(), "<valid>");
}

TEST_F(ReplaceRulesTest, ValidationPassesOverEverythingElse) {
    const StringList lists[] = {
        {"remove", "["},                   // remove patterns are not checked
        {"append", "(", "prepend", "["},   // arguments of append and prepend
        {"appendreplace", "(", "z"},       // validation tests append first
        {"replace", "a", "(", "remove"},   // a replacement is not a pattern
        {"replace"},                       // list ends inside an operation
        {"foo", "(", "["},
    };
    for (const StringList& rules : lists) {
        settings.replace_rules = rules;
        settings.replace_rules_checked = 0;
        EXPECT_EQ(illegal_pattern_found(), "<valid>") << rules[0];
    }
}

}  // namespace
}  // namespace fyndo
