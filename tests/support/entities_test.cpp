// Tests of character-reference conversion in single words.
#include "support/entities.h"

#include "config/settings.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

class ConvertEntities : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

TEST_F(ConvertEntities, Table) {
    struct Case {
        const char* word;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        // named and numeric forms, with and without the semicolon
        {"caf&eacute;", "caf\xE9"},
        {"caf&eacute", "caf\xE9"},
        {"caf&#233;", "caf\xE9"},
        {"caf&#233", "caf\xE9"},
        {"&eacute;t&eacute;", "\xE9t\xE9"},
        // names are case-sensitive
        {"&Eacute;cole", "\xC9" "cole"},
        {"&EACUTE;cole", "&EACUTE;cole"},
        // replacements that are not the row's own byte
        {"a&nbsp;b", "a b"},
        {"a&#160;b", "a b"},
        {"a&#95;b", "a-b"},
        // rows never replaced, and numbers outside the table: the reference
        // gets a semicolon, and one semicolon after it is taken in
        {"a&#58;b", "a&#58;b"},
        {"a&#58b", "a&#58;b"},
        {"a&#40;b", "a&#40;b"},
        {"a&#128b", "a&#128;b"},
        {"a&#31;;b", "a&#31;;b"},
        // four digits: not a reference at all
        {"a&#1234;b", "a&#1234;b"},
        // a digit in the sixth place refuses the reference, even after its
        // ';': the text is copied as it is, and the character pass still
        // replaces the reference it holds
        {"&#65;1", "A1"},
        {"x&#65;1", "xA1"},
        {"&#65;12", "A12"},
        {"&#65;x", "Ax"},
        // hexadecimal: "&#" alone is the reference
        {"&#x41;", "&#;x41;"},
        // a name needs no semicolon, even when letters follow
        {"&notice", "\xACice"},
        // replaced characters can form new references
        {"&amp;amp;", "&"},
        {"&amp;lt;", "<"},
        {"&#38;lt;", "<"},
        {"&amp;#60;", "<"},
        {"AT&T", "AT&T"},
        {"&", "&"},
        {"&quot;&lt;&gt;", "\"<>"},
        {"&#34;&#60;&#62;", "\"<>"},
        {"&#32;&#126;&#255;", " ~\xFF"},
        {"&Cedilla;&die;&macron;", "\xB8\xA8\xAF"},
        {"&degree;&micro;&mu;", "\xB0\xB5\xB6"},
        {"&yuml;&thorn;&ETH;&THORN;", "\xFF\xFE\xD0\xDE"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert_entities(c.word), c.expected) << c.word;
}

TEST_F(ConvertEntities, WordsOverMaxWordLimitKeepTheirReferences) {
    std::string word = "&eacute;" + std::string(33, 'a');  // 41 bytes
    EXPECT_EQ(convert_entities(word), word);
    word.pop_back();  // 40 bytes
    EXPECT_EQ(convert_entities(word), "\xE9" + std::string(32, 'a'));
    settings.max_word_limit = 100;
    EXPECT_EQ(convert_entities("&eacute;" + std::string(60, 'a')), "\xE9" + std::string(60, 'a'));
}

TEST_F(ConvertEntities, InPlaceMatchesTheCopy) {
    std::string word = "na&iuml;ve";
    convert_entities_in_place(word);
    EXPECT_EQ(word, "na\xEFve");
    std::string plain = "plain";
    const char* before = plain.data();
    convert_entities_in_place(plain);
    EXPECT_EQ(plain, "plain");
    EXPECT_EQ(plain.data(), before);
}

TEST(RecognizeEntity, FindsTheReferenceAtTheStart) {
    struct Case {
        const char* text;
        const char* reference;
    } cases[] = {
        {"&amp;x", "&amp"},       {"&ampx", "&amp"},     {"&#233;", "&#233"}, {"&#2", "&#2"},
        {"&#", "&#"},             {"&#x41", "&#"},       {"&#1234", ""},      {"&#65;1", ""},
        {"&#65;;", "&#65"},       {"&nbspx", "&nbsp"},   {"&zzz;", ""},       {"&", ""},
        {"&frac34;", "&frac34"},  {"&Cedilla", "&Cedilla"},
    };
    for (const Case& c : cases) EXPECT_EQ(recognize_entity(c.text), c.reference) << c.text;
}

TEST(ReplaceAllOccurrences, SearchesAgainFromTheStart) {
    std::string text = "aaab";
    replace_all_occurrences(text, "ab", "b");
    EXPECT_EQ(text, "b");
    text = "x&amp;amp;amp;y";
    replace_all_occurrences(text, "&amp;", "&");
    EXPECT_EQ(text, "x&y");
    text = "none here";
    replace_all_occurrences(text, "zz", "z");
    EXPECT_EQ(text, "none here");
}

}  // namespace
}  // namespace fyndo
