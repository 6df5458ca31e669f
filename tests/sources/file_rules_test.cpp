// Tests of the file-system source's directives and of the rule matching.
#include "sources/file_rules.h"

#include "sources/data_source.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <string>

namespace fyndo {
namespace {

// Each row names the one list that may gain words. An empty name matches no list, so those rows
// demand that the line changes nothing, even where it is taken, as "IndexOnly" without words is.
TEST(FileRulesTest, ConfigLinesFillOneList) {
    const struct {
        const char* line;
        int taken;
        const char* list;  // the one list that gains words, or null
        StringList words;
    } cases[] = {
        {"IndexOnly .html .htm\n", 1, "index_only", {".html", ".htm"}},
        {"  indexonly html\n", 1, "index_only", {"html"}},
        {"IndexOnly\n", 1, "", {}},
        // IndexOnly is tested before FileRules and takes every later word.
        {"FileRules IndexOnly pdf\n", 1, "index_only", {"pdf"}},
        {"FileRules pathname contains /archive/ /old/\n", 1, "pathname_contains", {"/archive/", "/old/"}},
        {"FileRules directory contains ^\\.noindex$\n", 1, "directory_contains", {"^\\.noindex$"}},
        {"FileRules filename contains old\n", 1, "filename_contains", {"old"}},
        {"filerules TITLE CONTAINS Internal\n", 1, "title_contains", {"Internal"}},
        {"FileRules filename is ^index\\.html$\n", 1, "filename_is", {"^index\\.html$"}},
        // The first phrase of the fixed order decides, wherever it stands.
        {"FileRules filename contains old pathname contains /archive/\n", 1, "pathname_contains",
         {"/archive/"}},
        {"FileRules filename is a title contains b\n", 1, "title_contains", {"b"}},
        {"pathname contains x FileRules\n", 1, "pathname_contains", {"x", "FileRules"}},
        {"FileRules filename contains \"two words\" x\n", 1, "filename_contains", {"two words", "x"}},
        {"FileRules pathname contains\n", 1, "", {}},
        // A last word not ended by white space is not read.
        {"FileRules filename is a b", 1, "filename_is", {"a"}},
        {"FileRules\n", 0, "", {}},
        {"FileRules filename matches x\n", 0, "", {}},
        {"filename contains x\n", 0, "", {}},
        {"maxdepth 3\n", 0, "", {}},
    };
    for (const auto& c : cases) {
        // A new object for each row, so words can't carry over and hide a list that wrongly gained
        // some.
        FileRules rules;
        // The phrase that decides also sets where reading starts. In "filename contains old
        // pathname contains /archive/" the pathname phrase wins, so "old" is dropped and the list
        // gets just "/archive/".
        EXPECT_EQ(take_file_rule_line(rules, c.line), c.taken) << c.line;
        // Ties the names used in the table to the lists of this row's `rules`. The pointers are
        // valid only within this pass of the loop.
        const std::pair<const char*, const StringList*> lists[] = {
            {"index_only", &rules.index_only_suffixes},
            {"pathname_contains", &rules.pathname_contains.words()},
            {"directory_contains", &rules.directory_contains.words()},
            {"filename_contains", &rules.filename_contains.words()},
            {"title_contains", &rules.title_contains.words()},
            {"filename_is", &rules.filename_is.words()},
        };
        for (const auto& [name, list] : lists) {
            // Compares as `std::string`, because comparing two `const char*` would compare
            // addresses.
            if (std::string(name) == c.list)
                EXPECT_EQ(*list, c.words) << c.line;
            else
                EXPECT_TRUE(list->empty()) << c.line;
        }
    }
}

// Both lines go into the same settings, and the second adds to the list instead of replacing it:
// "a", then "b" and "c" behind it. The phrase is recognized in either case.
TEST(FileRulesTest, ListsGrowAcrossLinesOfTheFsSource) {
    SourceSettings source_settings;
    EXPECT_EQ(data_sources[0].handle_config_line(source_settings, "FileRules filename contains a\n"), 1);
    EXPECT_EQ(data_sources[0].handle_config_line(source_settings, "FileRules Filename Contains b c\n"), 1);
    EXPECT_EQ(source_settings.file_rules.filename_contains.words(), (StringList{"a", "b", "c"}));
}

// Patterns are extended regular expressions searched for anywhere in the text, so a whole-name
// match needs "^" and "$", and an unescaped dot lets "index.html" match "indexahtml". A pattern
// that doesn't compile matches nothing, not even its own text.
TEST(FileRulesTest, PatternsMatchAnywhereCaseSensitively) {
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"index.html", "index.html", true},
        {"index.html", "index.html.bak", true},
        {"index.html", "oldindex.html", true},
        {"index.html", "indexahtml", true},
        {"index.html", "index.htm", false},
        {"^index\\.html$", "index.html", true},
        {"^index\\.html$", "index.html.bak", false},
        {"^index\\.html$", "oldindex.html", false},
        {"^index\\.html$", "indexahtml", false},
        {"tmp", "TMP.html", false},
        {"tmp", "a.tmp", true},
        {"Internal", "Internal memo", true},
        {"Internal", "internal memo", false},
        {"^\\.noindex$", ".noindex", true},
        {"^\\.noindex$", "a.noindex", false},
        {"/archive/", "docs/archive/x.html", true},
        {"a|b", "b", true},
        {"(ab)+c", "xababc", true},
        {"(", "(", false},
        {"[", "[", false},
        {"(", "", false},
    };
    for (const auto& c : cases) {
        // Twice: the second test runs on the same compiled pattern.
        const Pattern pattern(c.pattern);
        EXPECT_EQ(pattern.matches(c.text), c.matches) << c.pattern << " on " << c.text;
        EXPECT_EQ(pattern.matches(c.text), c.matches) << c.pattern << " on " << c.text;
        regex_t fresh;
        // Checks the table against the C library directly. `REG_EXTENDED` is needed for "a|b" and
        // "(ab)+c" to work as operators; in basic syntax "(" would be an ordinary character and
        // match itself, against the expected false.
        bool compiled = regcomp(&fresh, c.pattern, REG_EXTENDED) == 0;
        // `regexec` and `regfree` may only be given a pattern that compiled, hence the two guards.
        // The 0 and `nullptr` ask for a yes or no without match positions.
        bool fresh_match = compiled && regexec(&fresh, c.text, 0, nullptr, 0) == 0;
        if (compiled) regfree(&fresh);
        EXPECT_EQ(fresh_match, c.matches) << c.pattern << " on " << c.text;
    }
}

// A list matches if at least one pattern does, so an empty list matches nothing.
TEST(FileRulesTest, ListsMatchThroughAnyPattern) {
    auto list_of = [](const StringList& words) {
        PatternList list;
        for (const std::string& word : words) list.add(word);
        return list;
    };
    EXPECT_FALSE(list_of({}).any_matches("anything"));
    EXPECT_FALSE(list_of({"(", "["}).any_matches("(["));
    // A broken pattern is passed over without ending the search: "(" can't match, "x" doesn't, and
    // "y" decides.
    EXPECT_TRUE(list_of({"(", "x", "y"}).any_matches("y"));
    // The anchors hold for each pattern: "ab a" isn't just "a", and it ends in "a" rather than
    // "b".
    EXPECT_FALSE(list_of({"^a$", "b$"}).any_matches("ab a"));

    FileRules rules;
    // With no title patterns every title is allowed; a matching pattern then forbids it.
    EXPECT_TRUE(rules.title_allowed("Internal memo"));
    rules.title_contains.add("(");
    rules.title_contains.add("Internal");
    // The broken "(" added first mustn't keep "Internal" from being tried. The match is
    // case-sensitive, so "internal memo" stays allowed, as does an empty title, in which
    // "Internal" can't be found.
    EXPECT_FALSE(rules.title_allowed("Internal memo"));
    EXPECT_TRUE(rules.title_allowed("internal memo"));
    EXPECT_TRUE(rules.title_allowed(""));
}

}  // namespace
}  // namespace fyndo
