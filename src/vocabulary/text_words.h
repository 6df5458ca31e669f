// vocabulary/text_words.h — how the words of a text are gathered: runs of
// word characters, bytes of WordCharacters or, in a run reading UTF-8,
// its ASCII bytes and the letters, digits and following marks of every
// script, character references read as the characters they stand for.  The document parser's loop, titles and tag texts all gather
// words by these rules.
#pragma once

#include "config/settings.h"
#include "support/entities.h"
#include "support/support.h"
#include "support/unicode.h"

#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// In a run reading UTF-8: the character at the start of text (which is
// not empty), a character reference when one stands there, a UTF-8
// sequence, or a byte read as Windows-1252.  Returns the bytes it takes.
inline std::size_t read_text_character(std::string_view text, char32_t& character) {
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == '&') {
        const std::size_t length = decode_reference(text, character);
        if (length > 0) return length;
    }
    if (first < 0x80) {
        character = first;
        return 1;
    }
    return decode_character(text, character);
}

// Whether a character read as UTF-8 continues (or starts) a word: an ASCII
// one by WordCharacters, any other by its role.
inline bool joins_word(char32_t character, bool in_word, const CharacterSet& word_characters) {
    if (character < 0x80) return is_word_char(static_cast<unsigned char>(character), word_characters);
    const CharacterRole role = character_role(character);
    return role == CharacterRole::Word || (role == CharacterRole::Mark && in_word);
}

// Appends the character in UTF-8, whole or not at all within
// MAX_WORD_LENGTH bytes.
inline void append_word_character(std::string& word, char32_t character) {
    std::string encoded;
    append_utf8(encoded, character);
    if (word.size() + encoded.size() <= MAX_WORD_LENGTH) word.append(encoded);
}

// Takes the character at the start of text (not empty) of a text read as
// UTF-8 into the word being gathered: starts or continues the word, or
// ends it (in_word false, true returned in `ended`).  Returns the bytes it
// takes.
inline std::size_t take_text_character(std::string_view text, const CharacterSet& word_characters,
                                       std::string& word, bool& in_word, bool& ended) {
    char32_t character;
    const std::size_t length = read_text_character(text, character);
    ended = false;
    if (joins_word(character, in_word, word_characters)) {
        if (!in_word) word.clear();
        in_word = true;
        append_word_character(word, character);
    } else if (in_word) {
        in_word = false;
        ended = true;
    }
    return length;
}

// The pieces a word read as UTF-8 is indexed as, views into it, in order.
// A run of characters of scripts written without spaces between words
// (is_unspaced_character; each with the combining marks that follow it) is
// cut into overlapping pairs of characters, as the CJK analyzers of the
// established search engines cut such text: "ネットワーク" is "ネッ",
// "ット", "トワ", "ワー", "ーク", and a text holds a word exactly where it
// holds that word's pairs in a row.  A run of one character stays one; the
// rest of the word ("Linux" in "Linuxカーネル") stays one piece in its
// place.  A word without such characters is one piece, itself.
void word_pieces(std::string_view word, std::vector<std::string_view>& pieces);

// Calls piece(std::string&) with each piece of a word read as UTF-8 (in a
// run reading one byte a character, with the word itself), all of them;
// false when one of the calls was.  The common case, a word without a
// byte of 0xE0 or more, is the word itself, untouched and not copied.
template <typename OnPiece>
bool for_each_word_piece(std::string& word, bool utf8, OnPiece piece) {
    bool cut = false;
    if (utf8)
        for (char c : word)
            if (static_cast<unsigned char>(c) >= 0xE0) {
                cut = true;
                break;
            }
    if (!cut) return piece(word);
    std::vector<std::string_view> views;
    word_pieces(word, views);
    if (views.size() == 1) return piece(word);
    std::vector<std::string> pieces(views.begin(), views.end());
    bool all = true;
    for (std::string& each : pieces) all = piece(each) && all;
    return all;
}

// Gathers the words of text from position `from` on, at most
// MAX_WORD_LENGTH bytes kept of each.  Calls on_word(word, end) at each
// word end, where end is the position of the byte that ended it, or with
// each piece of a word that for_each_word_piece cuts; a word the text ends
// inside is dropped.  on_word returns false to stop the walk (after the
// word's last piece).
template <typename OnWord>
void walk_text_words(std::string_view text, std::size_t from, const Settings& settings, std::string& word,
                     OnWord on_word) {
    const bool utf8 = settings.document_encoding == DocumentEncoding::Utf8;
    bool in_word = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (utf8 && (c >= 0x80 || c == '&')) {
            bool ended;
            const std::size_t length =
                take_text_character(text.substr(i), settings.word_characters, word, in_word, ended);
            if (ended && !for_each_word_piece(word, true, [&](std::string& piece) { return on_word(piece, i); }))
                return;
            i += length - 1;
        } else if (is_word_char(c, settings.word_characters)) {
            if (!in_word) {
                word.clear();
                in_word = true;
            }
            if (word.size() < MAX_WORD_LENGTH) word.push_back(static_cast<char>(c));
        } else if (in_word) {
            in_word = false;
            if (!for_each_word_piece(word, utf8, [&](std::string& piece) { return on_word(piece, i); })) return;
        }
    }
}

}  // namespace fyndo
