// Tests of the file-system source's directives and of the rule matching.
#include "sources/file_rules.h"

#include "sources/data_source.h"

#include <gtest/gtest.h>

#include <regex.h>

#include <string>

namespace fyndo {
namespace {

class FileRulesTest : public ::testing::Test {
protected:
    void SetUp() override { clear_file_rules(); }
    void TearDown() override { clear_file_rules(); }
};

TEST_F(FileRulesTest, ConfigLinesFillOneList) {
    const struct {
        const char* line;
        int taken;
        const StringList* list;  // the one list that gains words, or null
        StringList words;
    } cases[] = {
        {"IndexOnly .html .htm\n", 1, &index_only_suffixes, {".html", ".htm"}},
        {"  indexonly html\n", 1, &index_only_suffixes, {"html"}},
        {"IndexOnly\n", 1, nullptr, {}},
        // IndexOnly is tested before FileRules and takes every later word.
        {"FileRules IndexOnly pdf\n", 1, &index_only_suffixes, {"pdf"}},
        {"FileRules pathname contains /archive/ /old/\n", 1, &pathname_contains_rules, {"/archive/", "/old/"}},
        {"FileRules directory contains ^\\.noindex$\n", 1, &directory_contains_rules, {"^\\.noindex$"}},
        {"FileRules filename contains old\n", 1, &filename_contains_rules, {"old"}},
        {"filerules TITLE CONTAINS Internal\n", 1, &title_contains_rules, {"Internal"}},
        {"FileRules filename is ^index\\.html$\n", 1, &filename_is_rules, {"^index\\.html$"}},
        // The first phrase of the fixed order decides, wherever it stands.
        {"FileRules filename contains old pathname contains /archive/\n", 1, &pathname_contains_rules,
         {"/archive/"}},
        {"FileRules filename is a title contains b\n", 1, &title_contains_rules, {"b"}},
        {"pathname contains x FileRules\n", 1, &pathname_contains_rules, {"x", "FileRules"}},
        {"FileRules filename contains \"two words\" x\n", 1, &filename_contains_rules, {"two words", "x"}},
        {"FileRules pathname contains\n", 1, nullptr, {}},
        // A last word not ended by white space is not read.
        {"FileRules filename is a b", 1, &filename_is_rules, {"a"}},
        {"FileRules\n", 0, nullptr, {}},
        {"FileRules filename matches x\n", 0, nullptr, {}},
        {"filename contains x\n", 0, nullptr, {}},
        {"maxdepth 3\n", 0, nullptr, {}},
    };
    const StringList* all[] = {&index_only_suffixes,     &pathname_contains_rules, &directory_contains_rules,
                               &filename_contains_rules, &title_contains_rules,    &filename_is_rules};
    for (const auto& c : cases) {
        clear_file_rules();
        EXPECT_EQ(fs_handle_config_line(c.line), c.taken) << c.line;
        for (const StringList* list : all) {
            if (list == c.list)
                EXPECT_EQ(*list, c.words) << c.line;
            else
                EXPECT_TRUE(list->empty()) << c.line;
        }
    }
}

TEST_F(FileRulesTest, ListsGrowAcrossLines) {
    EXPECT_EQ(data_sources[0].handle_config_line("FileRules filename contains a\n"), 1);
    EXPECT_EQ(data_sources[0].handle_config_line("FileRules Filename Contains b c\n"), 1);
    EXPECT_EQ(filename_contains_rules, (StringList{"a", "b", "c"}));
}

TEST_F(FileRulesTest, PatternsMatchAnywhereCaseSensitively) {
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

TEST_F(FileRulesTest, ListsMatchThroughAnyPattern) {
    EXPECT_FALSE(rule_list_matches({}, "anything"));
    EXPECT_FALSE(rule_list_matches({"(", "["}, "(["));
    EXPECT_TRUE(rule_list_matches({"(", "x", "y"}, "y"));
    EXPECT_FALSE(rule_list_matches({"^a$", "b$"}, "ab a"));

    EXPECT_TRUE(title_allowed("Internal memo"));
    title_contains_rules = {"(", "Internal"};
    EXPECT_FALSE(title_allowed("Internal memo"));
    EXPECT_TRUE(title_allowed("internal memo"));
    EXPECT_TRUE(title_allowed(""));
}

}  // namespace
}  // namespace fyndo
