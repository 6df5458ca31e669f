// Tests of character-reference conversion in single words.
#include "support/entities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fyndo {
namespace {

// The default MaxWordLimit.
constexpr int LIMIT = 40;

TEST(ConvertEntities, Table) {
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
    for (const Case& c : cases) EXPECT_EQ(convert_entities(c.word, LIMIT), c.expected) << c.word;
}

TEST(ConvertEntities, WordsOverMaxWordLimitKeepTheirReferences) {
    std::string word = "&eacute;" + std::string(33, 'a');  // 41 bytes
    EXPECT_EQ(convert_entities(word, LIMIT), word);
    word.pop_back();  // 40 bytes
    EXPECT_EQ(convert_entities(word, LIMIT), "\xE9" + std::string(32, 'a'));
    EXPECT_EQ(convert_entities(word, 39), word);
    EXPECT_EQ(convert_entities("&eacute;" + std::string(60, 'a'), 100), "\xE9" + std::string(60, 'a'));
    // A negative limit lets no word through.
    EXPECT_EQ(convert_entities("&amp;", -1), "&amp;");
    EXPECT_EQ(convert_entities("&amp;", 0), "&amp;");
}

TEST(ConvertEntities, InPlaceMatchesTheCopy) {
    std::string word = "na&iuml;ve";
    convert_entities_in_place(word, LIMIT);
    EXPECT_EQ(word, "na\xEFve");
    std::string plain = "plain";
    const char* before = plain.data();
    convert_entities_in_place(plain, LIMIT);
    EXPECT_EQ(plain, "plain");
    EXPECT_EQ(plain.data(), before);
}

// The conversion written as the plain table walk: every row searched in
// every pass.  The program finds the present references in one walk over
// the word; both must give the same result for any word.
std::string walk_the_table(std::string_view word) {
    static const char* const latin1 =
        "nbsp iexcl cent pound curren yen brvbar sect die copy ordf laquo not shy reg macron degree plusmn "
        "sup2 sup3 acute micro mu middot Cedilla sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute "
        "Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde "
        "Ograve Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave "
        "aacute acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth "
        "ntilde ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";
    struct Row {
        std::string named, numeric, replacement;
    };
    static const std::vector<Row> rows = [] {
        std::vector<Row> built;
        std::vector<std::string> names;
        for (const char* p = latin1; *p;) {
            const char* end = p;
            while (*end && *end != ' ') ++end;
            names.emplace_back(p, end);
            p = *end ? end + 1 : end;
        }
        for (int n = 32; n <= 255; ++n) {
            if ((n >= 40 && n <= 42) || (n >= 127 && n < 160)) continue;
            Row row;
            row.numeric = "&#" + std::to_string(n) + ";";
            std::string name = n == 34 ? "quot" : n == 38 ? "amp" : n == 60 ? "lt" : n == 62 ? "gt" : "";
            if (n >= 160) name = names[static_cast<std::size_t>(n - 160)];
            if (!name.empty()) row.named = "&" + name + ";";
            if (n != 58) row.replacement = std::string(1, n == 95 ? '-' : n == 160 ? ' ' : static_cast<char>(n));
            built.push_back(row);
        }
        return built;
    }();
    auto has = [](const std::string& text, const std::string& pattern) {
        return !pattern.empty() && text.find(pattern) != std::string::npos;
    };
    std::string text;
    for (std::size_t i = 0; i < word.size();) {
        std::string_view reference = word[i] == '&' ? recognize_entity(word.substr(i)) : std::string_view();
        if (reference.empty()) {
            text.push_back(word[i++]);
            continue;
        }
        text.append(reference).push_back(';');
        i += reference.size();
        if (i < word.size() && word[i] == ';') ++i;
    }
    for (bool again = true; again && text.find("&#") != std::string::npos;) {
        for (const Row& row : rows)
            if (!row.named.empty()) replace_all_occurrences(text, row.numeric, row.named);
        again = false;
        for (const Row& row : rows) again = again || (!row.named.empty() && has(text, row.numeric));
    }
    for (bool again = true; again && text.find('&') != std::string::npos;) {
        for (const Row& row : rows) {
            bool named = has(text, row.named), numeric = has(text, row.numeric);
            if (row.replacement.empty()) continue;
            if (named) replace_all_occurrences(text, row.named, row.replacement);
            if (numeric) replace_all_occurrences(text, row.numeric, row.replacement);
        }
        again = false;
        for (const Row& row : rows)
            again = again || (!row.replacement.empty() && (has(text, row.named) || has(text, row.numeric)));
    }
    return text;
}

TEST(ConvertEntities, AgreesWithTheTableWalkOnGeneratedWords) {
    const char* pieces[] = {"&",  "#",   ";",   "amp", "lt",  "gt",   "quot",   "eacute", "nbsp", "not",
                            "ice", "38", "60",  "95",  "58",  "233",  "040",    "1234",   "9",    "a",
                            "x",  "#38", "#59", "#35", "#97", "#109", "Eacute", "EACUTE", "yuml", "#160"};
    const std::size_t count = sizeof pieces / sizeof pieces[0];
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % bound;
    };
    for (int n = 0; n < 20000; ++n) {
        std::string word;
        for (std::uint32_t k = 1 + next(8); k > 0; --k) word += pieces[next(count)];
        ASSERT_EQ(convert_entities(word, 999), walk_the_table(word)) << word;
    }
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
