// Tests of the file-system source's directives and of the rule matching.
#include "sources/file_rules.h"

#include "sources/data_source.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <string>

namespace fyndo {
namespace {

TEST(FileRulesTest, ConfigLinesFillOneList) {
    const struct {
        const char* line;
        int taken;
        StringList FileRules::*list;  // the one list that gains words, or null
        StringList words;
    } cases[] = {
        {"IndexOnly .html .htm\n", 1, &FileRules::index_only_suffixes, {".html", ".htm"}},
        {"  indexonly html\n", 1, &FileRules::index_only_suffixes, {"html"}},
        {"IndexOnly\n", 1, nullptr, {}},
        // IndexOnly is tested before FileRules and takes every later word.
        {"FileRules IndexOnly pdf\n", 1, &FileRules::index_only_suffixes, {"pdf"}},
        {"FileRules pathname contains /archive/ /old/\n", 1, &FileRules::pathname_contains, {"/archive/", "/old/"}},
        {"FileRules directory contains ^\\.noindex$\n", 1, &FileRules::directory_contains, {"^\\.noindex$"}},
        {"FileRules filename contains old\n", 1, &FileRules::filename_contains, {"old"}},
        {"filerules TITLE CONTAINS Internal\n", 1, &FileRules::title_contains, {"Internal"}},
        {"FileRules filename is ^index\\.html$\n", 1, &FileRules::filename_is, {"^index\\.html$"}},
        // The first phrase of the fixed order decides, wherever it stands.
        {"FileRules filename contains old pathname contains /archive/\n", 1, &FileRules::pathname_contains,
         {"/archive/"}},
        {"FileRules filename is a title contains b\n", 1, &FileRules::title_contains, {"b"}},
        {"pathname contains x FileRules\n", 1, &FileRules::pathname_contains, {"x", "FileRules"}},
        {"FileRules filename contains \"two words\" x\n", 1, &FileRules::filename_contains, {"two words", "x"}},
        {"FileRules pathname contains\n", 1, nullptr, {}},
        // A last word not ended by white space is not read.
        {"FileRules filename is a b", 1, &FileRules::filename_is, {"a"}},
        {"FileRules\n", 0, nullptr, {}},
        {"FileRules filename matches x\n", 0, nullptr, {}},
        {"filename contains x\n", 0, nullptr, {}},
        {"maxdepth 3\n", 0, nullptr, {}},
    };
    StringList FileRules::*all[] = {&FileRules::index_only_suffixes, &FileRules::pathname_contains,
                                    &FileRules::directory_contains,  &FileRules::filename_contains,
                                    &FileRules::title_contains,      &FileRules::filename_is};
    for (const auto& c : cases) {
        FileRules rules;
        EXPECT_EQ(take_file_rule_line(rules, c.line), c.taken) << c.line;
        for (StringList FileRules::*list : all) {
            if (list == c.list)
                EXPECT_EQ(rules.*list, c.words) << c.line;
            else
                EXPECT_TRUE((rules.*list).empty()) << c.line;
        }
    }
}

TEST(FileRulesTest, ListsGrowAcrossLinesOfTheFsSource) {
    SourceSettings source_settings;
    EXPECT_EQ(data_sources[0].handle_config_line(source_settings, "FileRules filename contains a\n"), 1);
    EXPECT_EQ(data_sources[0].handle_config_line(source_settings, "FileRules Filename Contains b c\n"), 1);
    EXPECT_EQ(source_settings.file_rules.filename_contains, (StringList{"a", "b", "c"}));
}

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
        // Twice: the second test runs on the kept compiled pattern.
        EXPECT_EQ(pattern_matches(c.text, c.pattern), c.matches) << c.pattern << " on " << c.text;
        EXPECT_EQ(pattern_matches(c.text, c.pattern), c.matches) << c.pattern << " on " << c.text;
        regex_t fresh;
        bool compiled = regcomp(&fresh, c.pattern, REG_EXTENDED) == 0;
        bool fresh_match = compiled && regexec(&fresh, c.text, 0, nullptr, 0) == 0;
        if (compiled) regfree(&fresh);
        EXPECT_EQ(fresh_match, c.matches) << c.pattern << " on " << c.text;
    }
}

TEST(FileRulesTest, ListsMatchThroughAnyPattern) {
    EXPECT_FALSE(rule_list_matches({}, "anything"));
    EXPECT_FALSE(rule_list_matches({"(", "["}, "(["));
    EXPECT_TRUE(rule_list_matches({"(", "x", "y"}, "y"));
    EXPECT_FALSE(rule_list_matches({"^a$", "b$"}, "ab a"));

    FileRules rules;
    EXPECT_TRUE(rules.title_allowed("Internal memo"));
    rules.title_contains = {"(", "Internal"};
    EXPECT_FALSE(rules.title_allowed("Internal memo"));
    EXPECT_TRUE(rules.title_allowed("internal memo"));
    EXPECT_TRUE(rules.title_allowed(""));
}

}  // namespace
}  // namespace fyndo
