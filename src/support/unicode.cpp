// support/unicode.cpp — UTF-8 decoding, character roles and folding,
// the tables taken from utf8proc.
#include "support/unicode.h"

#include "support/entities.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace fyndo {

namespace {

// 0x80..0x9F of Windows-1252; 0 where the code page assigns nothing.
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// True for bytes of the form 10xxxxxx, which never start a UTF-8 character; both the decoder and
// the character count rest on this.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

char32_t windows_1252_character(unsigned char byte) {
    if (byte < 0x80 || byte >= 0xA0) return byte;
    const char16_t mapped = WINDOWS_1252_HIGH[byte - 0x80];
    return mapped ? mapped : byte;
}

// 0xC0 and 0xC1 could only begin overlong two-byte forms, and 0xF5 upward only values past
// U+10FFFF, so they count as single bytes. That is why decode_character needs no overlong check
// for length 2.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

std::size_t decode_character(std::string_view text, char32_t& character) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    // The Windows-1252 reading is stored first, so that each early return of 1 below already
    // leaves the right fallback in character.
    character = windows_1252_character(lead);
    const std::size_t length = sequence_length(lead);
    // The size test must come before the loop, which reads text[1] to text[length - 1] unchecked.
    if (length == 1 || text.size() < length) return 1;
    for (std::size_t i = 1; i < length; ++i)
        if (!is_continuation(byte(i))) return 1;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E2 82 AC it leaves 0x02; the loop then makes 0x82 and 0x20AC, the euro sign.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
        return 1;
    character = value;
    return length;
}

// Does not check c: a surrogate would be written as three bytes that decode_character rejects, so
// callers must pass a valid code point.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

CharacterRole character_role(char32_t character) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(character))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return CharacterRole::Word;
        case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
            return CharacterRole::Mark;
        default:
            return CharacterRole::Other;
    }
}

// The gaps between the ranges matter: the ideographic comma and full stop, U+3001 and U+3002, fall
// outside and give false.
bool is_unspaced_character(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) ||                          // Thai, Lao
           (c >= 0x1000 && c <= 0x109F) ||                          // Myanmar
           (c >= 0x1100 && c <= 0x11FF) ||                          // Hangul jamo
           (c >= 0x1780 && c <= 0x17FF) || (c >= 0x19E0 && c <= 0x19FF) ||  // Khmer
           (c >= 0x2E80 && c <= 0x2FDF) ||                          // CJK and Kangxi radicals
           (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029) ||
           (c >= 0x3031 && c <= 0x3035) || (c >= 0x3038 && c <= 0x303C) ||
           (c >= 0x3040 && c <= 0x30FF) ||                          // Hiragana, Katakana
           (c >= 0x3130 && c <= 0x318F) ||                          // Hangul compatibility jamo
           (c >= 0x31F0 && c <= 0x31FF) ||                          // Katakana extension
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||  // CJK ideographs
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF) ||  // Hangul
           (c >= 0xF900 && c <= 0xFAFF) ||                          // CJK compatibility ideographs
           (c >= 0xFF66 && c <= 0xFF9F) ||                          // halfwidth Katakana
           (c >= 0x1B000 && c <= 0x1B16F) ||                        // kana supplement
           (c >= 0x20000 && c <= 0x3FFFF);                          // CJK ideographs, extensions B on
}

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t character;
        const std::size_t length = decode_character(text, character);
        // Valid sequences and ASCII are copied unchanged. What remains is a single byte from 0x80
        // up, which is encoded anew: a lone 0xE9 becomes C3 A9, and 0x80 becomes E2 82 AC, so the
        // result can be longer than the input.
        if (length > 1 || character < 0x80)
            out.append(text.data(), length);
        else
            append_utf8(out, character);
        text.remove_prefix(length);
    }
    return out;
}

// Counts the bytes that start a character; in unrepaired text, stray continuation bytes would go
// uncounted.
std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if (!is_continuation(static_cast<unsigned char>(c))) ++count;
    return count;
}

void fold_word_utf8(std::string& word, bool strip_accents) {
    if (is_ascii(word)) {
        for (char& c : word)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return;
    }
    // utf8proc_map reports an error on invalid UTF-8, so the word is repaired before it is mapped.
    const std::string valid = repair_utf8(word);
    utf8proc_uint8_t* folded = nullptr;
    int options = UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD;
    // STRIPMARK works only together with composing or decomposing, which COMPOSE above provides.
    if (strip_accents) options |= UTF8PROC_STRIPMARK;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()), static_cast<utf8proc_ssize_t>(valid.size()),
                     &folded, static_cast<utf8proc_option_t>(options));
    // Takes ownership of the buffer utf8proc allocated with malloc before the length is tested, so
    // both ways out free it; a null pointer is not passed to free.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(folded, &std::free);
    // A negative length is an error code. The word then stays unfolded but is at least valid
    // UTF-8.
    if (length < 0) {
        word = valid;
        return;
    }
    word.assign(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

std::string document_title_utf8(std::string_view title) {
    std::string decoded = decode_references_utf8(repair_utf8(title));
    // Runs after decoding, to catch what references produced. Going byte by byte cannot damage a
    // multi-byte character, since all its bytes are 0x80 or above.
    for (char& c : decoded) {
        if (c == '"') c = '\'';
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return decoded;
}

}  // namespace fyndo
