// support/unicode.h — UTF-8 text: decoding with the Windows-1252 fallback,
// the character classes of words, normalization and case folding.
// Used by runs whose documents are read as UTF-8 (DocumentEncoding utf-8)
// and by searches of the index files such runs write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fyndo {

// The character a byte 0x80..0xFF stands for in Windows-1252 (the five
// bytes that code page leaves unassigned stand for the C1 controls of the
// same number).  Bytes below 0x80 stand for themselves.
char32_t windows_1252_character(unsigned char byte);

// Decodes the character that starts text (which is not empty): a valid
// UTF-8 sequence (no overlong form, no surrogate, at most U+10FFFF) gives
// its character; any other byte is read alone, as Windows-1252.  Returns
// the number of bytes read.  A sequence cut off by the end of text is
// invalid.
std::size_t decode_character(std::string_view text, char32_t& character);
// The number of bytes of a sequence whose first byte is lead (1 for any
// byte that cannot start a longer sequence).
std::size_t sequence_length(unsigned char lead);

void append_utf8(std::string& out, char32_t character);

// How a character outside ASCII takes part in words: letters and digits of
// every script (general categories L and N) are word characters, combining
// marks (category M) are word characters after one, the rest end words.
enum class CharacterRole : unsigned char { Word, Mark, Other };
CharacterRole character_role(char32_t character);

// Whether a character belongs to a script written without spaces between
// words: Chinese characters, Japanese kana (with the prolonged sound mark
// and the iteration marks), Korean Hangul, Thai, Lao, Khmer and Myanmar.
// Each of them stands at U+0E00 or above, so its UTF-8 sequence begins with
// a byte of 0xE0 or more.
bool is_unspaced_character(char32_t character);

// The text with every byte that is not part of a valid sequence read as
// Windows-1252: valid UTF-8.
std::string repair_utf8(std::string_view text);

// Characters of valid (or repaired) UTF-8 text.
std::size_t count_characters(std::string_view text);

// Normalizes a word to NFC and folds its case with Unicode's full case
// folding ("Straße" and "STRASSE" both become "strasse"); invalid bytes are
// read as Windows-1252 first.  With strip_accents every combining mark is
// dropped as well ("Café" becomes "cafe").  Plain ASCII costs one scan.
void fold_word_utf8(std::string& word, bool strip_accents = false);

// A document's title as a run reading UTF-8 stores it: invalid bytes read
// as Windows-1252, character references decoded, and double quotes, line
// ends and tabs that references bring in turned into single quotes and
// spaces as in titles read from the document.
std::string document_title_utf8(std::string_view title);

}  // namespace fyndo
