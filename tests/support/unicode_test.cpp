// UTF-8 text: decoding with the Windows-1252 fallback, folding, character
// references decoded to UTF-8, stored titles.
#include "support/unicode.h"

#include "support/entities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fyndo {
namespace {

TEST(Utf8Decoding, ValidSequencesAndWindows1252Fallback) {
    struct Case {
        std::string text;
        char32_t character;
        // Bytes taken by the first character alone, not the size of text: the em dash followed by
        // "x" gives 3 and leaves the "x" undecoded.
        std::size_t length;
    } cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x80\x94x", 0x2014, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        // a byte of no valid sequence is one Windows-1252 character
        {"\xE9t\xE9", 0xE9, 1},
        {"\x80", 0x20AC, 1},
        {"\x9F", 0x178, 1},
        {"\x81", 0x81, 1},  // unassigned in Windows-1252
        {"\xC3", 0xC3, 1},  // cut off by the end
        {"\xC3(", 0xC3, 1},
        {"\xC0\x80", 0xC0, 1},            // overlong
        {"\xE0\x80\xAF", 0xE0, 1},        // overlong
        {"\xED\xA0\x80", 0xED, 1},        // surrogate
        {"\xF4\x90\x80\x80", 0xF4, 1},    // past U+10FFFF
    };
    for (const Case& c : cases) {
        // No case expects 0, so a call that leaves the character unset fails the check.
        char32_t character = 0;
        EXPECT_EQ(decode_character(c.text, character), c.length) << c.text;
        EXPECT_EQ(character, c.character) << c.text;
    }
    // Valid and stray bytes mix in one string: E9 before a space becomes C3 A9, 93 and 94 become
    // the curly quotes U+201C and U+201D, and the final C3 A9 is already valid and must not be
    // encoded a second time.
    EXPECT_EQ(repair_utf8("caf\xE9 \x93q\x94 \xC3\xA9"), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xC3\xA9");
}

TEST(Utf8Folding, NormalizedAndCaseFolded) {
    // Each group folds to one word.
    const std::vector<std::vector<std::string>> groups = {
        {"Stra\xC3\x9F" "e", "STRASSE", "strasse"},
        {"\xCE\x95\xCE\x9B\xCE\x9B\xCE\x86\xCE\x94\xCE\x91", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"},
        {"L\xC3\x96WIS", "l\xC3\xB6wis", "Lo\xCC\x88wis", "L\xF6wis"},  // composed, combining, Windows-1252
        {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xD0\xBC\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90"},
        {"ASCII", "ascii"},
    };
    for (const auto& group : groups) {
        std::string first = group[0];
        fold_word_utf8(first);
        // Taken by value because fold_word_utf8 rewrites its argument in place and the groups are
        // const.
        for (std::string word : group) {
            fold_word_utf8(word);
            EXPECT_EQ(word, first) << group[0];
        }
    }
    // The groups only show that their members agree with each other; this fixes the folded form
    // itself, with the sharp s written as "ss".
    std::string word = "Stra\xC3\x9F" "e";
    fold_word_utf8(word);
    EXPECT_EQ(word, "strasse");
    // Five bytes, but three characters: each C3 A9 pair counts once.
    EXPECT_EQ(count_characters("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST(Utf8Folding, AccentsStripped) {
    struct Case {
        std::string word;
        const char* expected;
    } cases[] = {
        {"Caf\xC3\xA9", "cafe"},
        {"CAF\xC3\x89", "cafe"},
        {"cafe\xCC\x81", "cafe"},
        {"L\xF6wis", "lowis"},
        {"\xCE\x95\xCE\x9B\xCE\x9B\xCE\x86\xCE\x94\xCE\x91", "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB1\xCE\xB4\xCE\xB1"},
        {"\xC3\x86on", "\xC3\xA6on"},  // a letter of its own, not an accented one
    };
    // With true as second argument the accent goes as well, whether it is part of the letter (C3
    // A9) or a combining mark after it (CC 81). Each case is copied, since the fold changes its
    // word.
    for (Case c : cases) {
        fold_word_utf8(c.word, true);
        EXPECT_EQ(c.word, c.expected);
    }
}

TEST(Utf8Roles, LettersDigitsAndMarksOfEveryScript) {
    EXPECT_EQ(character_role(0x3B1), CharacterRole::Word);   // Greek alpha
    EXPECT_EQ(character_role(0x5D0), CharacterRole::Word);   // Hebrew alef
    EXPECT_EQ(character_role(0x4E2D), CharacterRole::Word);  // CJK
    // Digits count as word characters just as letters do.
    EXPECT_EQ(character_role(0x663), CharacterRole::Word);   // Arabic-Indic digit three
    EXPECT_EQ(character_role(0x301), CharacterRole::Mark);
    EXPECT_EQ(character_role(0x2014), CharacterRole::Other); // em dash
    EXPECT_EQ(character_role(0xA0), CharacterRole::Other);   // no-break space
    // The euro sign, which is also what the lone byte 80 decodes to.
    EXPECT_EQ(character_role(0x20AC), CharacterRole::Other);
}

TEST(Utf8References, DecodeToUtf8) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"caf&eacute;", "caf\xC3\xA9"},
        {"caf&eacute", "caf\xC3\xA9"},
        {"caf&#233;", "caf\xC3\xA9"},
        {"caf&#xE9;s", "caf\xC3\xA9s"},
        {"a&#8212;b", "a\xE2\x80\x94" "b"},
        {"&mdash;&hellip;", "\xE2\x80\x94\xE2\x80\xA6"},
        {"&mu;", "\xCE\xBC"},
        {"&degree;&deg;&notin;", "\xC2\xB0\xC2\xB0\xC2\xACin;"},  // the longest name
        {"AT&amp;T", "AT&T"},
        {"&amp;eacute;", "&eacute;"},  // one pass
        {"&#0; &#xD800; &#1114112; &bogus; &", "&#0; &#xD800; &#1114112; &bogus; &"},
        {"&#128512;", "\xF0\x9F\x98\x80"},
    };
    // What names no character stays as written: 0, the surrogate D800, 1114112 (hex 110000, one
    // past the last code point), an unknown name and a bare ampersand. A known name needs no
    // semicolon, so "&notin;" gives the not sign followed by "in;".
    for (const Case& c : cases) EXPECT_EQ(decode_references_utf8(c.text), c.expected) << c.text;
}

TEST(Utf8Titles, DecodedRepairedAndKeptOnOneLine) {
    EXPECT_EQ(document_title_utf8("Caf&eacute; &#8212; L\xF6wis"), "Caf\xC3\xA9 \xE2\x80\x94 L\xC3\xB6wis");
    // The decoded double quotes become single ones and the decoded line feed becomes a space, so
    // the title holds neither.
    EXPECT_EQ(document_title_utf8("&quot;a&quot;&#10;b"), "'a' b");
}

}  // namespace
}  // namespace fyndo
