// support/entities.h — HTML character references inside single words.
// Document words (before case folding) and query words (after it) pass
// through convert_entities, so a word written with references and the same
// word written with plain Latin-1 bytes index and search alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fyndo {

// The converted word; the word itself when it holds no '&' or is longer
// than max_word_limit (MaxWordLimit; a negative limit counts as 0).  The
// converted word is not cut to any length (only a raised MaxWordLimit lets
// long words through).
std::string convert_entities(std::string_view word, int max_word_limit);
// Converts in place; a word without '&' costs one byte scan and no allocation.
void convert_entities_in_place(std::string& word, int max_word_limit);
// True when the word holds a '&': only such words can be changed by conversion.
// (Words are short: a plain loop beats a library search here.)
inline bool has_ampersand(std::string_view word) {
    for (char c : word)
        if (c == '&') return true;
    return false;
}

// The reference at the start of text (text[0] is '&'), without its
// semicolon: "&#" and up to three digits, or the first table name the text
// begins with.  Empty when there is none there.  A numeric reference is
// refused when the sixth byte of the text is a digit.
std::string_view recognize_entity(std::string_view text);

// The text with its character references decoded to UTF-8, in one pass
// from left to right: "&#N" (decimal) and "&#xH" (hexadecimal) for any
// character but 0 and the surrogates, and "&name" for the names of
// Latin-1 and the common punctuation names ("&mdash", "&hellip", ...), each
// with or without its semicolon.  Anything else stays as it stands.  Used
// for words and titles of documents read as UTF-8.
std::string decode_references_utf8(std::string_view text);
// The reference of that kind at the start of text (text[0] is '&'): the
// number of bytes it takes, its semicolon included, with its character in
// `character`; 0 when none stands there.
std::size_t decode_reference(std::string_view text, char32_t& character);
// The most bytes decode_reference reads: "&#" and eight digits, or "&x"
// and eight hexadecimal digits, and the semicolon.
constexpr std::size_t LONGEST_REFERENCE = 12;

// Replaces the leftmost occurrence of pattern, then searches the new text
// again from its start, until pattern no longer occurs.  The replacement
// must not contain the pattern.
void replace_all_occurrences(std::string& text, std::string_view pattern, std::string_view replacement);

}  // namespace fyndo
