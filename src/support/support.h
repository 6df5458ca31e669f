// support/support.h — the small library every other subsystem uses:
// the one fatal error (support/error.h), the C stream closer, string lists,
// the two string hashes that size every hash table, ASCII character classes, case-insensitive
// search, the readers of configuration values, the ordering of index words,
// the suffix test, the cheap HTML title reader and the file-status tests.
// All text is 8-bit bytes; case folding touches only A to Z.
#pragma once

#include "support/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// Capacities of the working texts; each user says what happens at the limit.
constexpr std::size_t MAX_LINE_LENGTH = 1999;   // configuration lines, values, record lines
constexpr std::size_t MAX_WORD_LENGTH = 999;    // one word
constexpr std::size_t MAX_TOKEN_LENGTH = 2000;  // one token of next_value_token / directive_value

// An open C stream, closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to max_length bytes of one line, keeping its line feed; a longer
// line is given in pieces.  False at the end of the file when nothing was
// read.
bool read_line_piece(std::FILE* file, std::string& piece, std::size_t max_length);

// An ordered list of owned strings that only grows at its end.
using StringList = std::vector<std::string>;
void string_list_append(StringList& list, std::string_view text);

// h = h * 31 + c over the bytes taken as signed 8-bit values, wrapping at 32
// bits; the result read as unsigned modulo 101 or 1009.  These are orderings
// that output shows (the chains of the stop-word line, the order of hits of
// equal rank) and never change; tables find their entries by hash_bytes
// (support/open_index.h).
unsigned string_hash_101(std::string_view text);
unsigned string_hash_1009(std::string_view text);
// The same hashes of a number's decimal text ("%d").
unsigned number_hash_101(long number);
unsigned number_hash_1009(long number);

// ASCII character classes; bytes 0x80..0xFF belong to no class.
constexpr bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(unsigned char c) { return is_upper(c) || is_lower(c); }
constexpr bool is_punct(unsigned char c) { return c >= 0x21 && c <= 0x7E && !is_alpha(c) && !is_digit(c); }
constexpr unsigned char fold_lower(unsigned char c) { return is_upper(c) ? static_cast<unsigned char>(c + 32) : c; }
void fold_lower_in_place(std::string& text);

// A configured set of bytes (WordCharacters and friends): the text as given
// and a membership and position table.  A 0 byte is never a member.
struct CharacterSet {
    std::string chars;
    std::array<short, 256> position_of{};  // first position of each byte, -1 when absent

    CharacterSet() { assign({}); }
    explicit CharacterSet(std::string_view text) { assign(text); }
    void assign(std::string_view text);
    bool contains(unsigned char c) const { return position_of[c] >= 0; }
    // Position in chars, or the length of chars when absent.
    int rank(unsigned char c) const { return position_of[c] >= 0 ? position_of[c] : static_cast<int>(chars.size()); }
};

// Position of the first case-insensitive match of pattern in text, or npos.
// An empty text never matches; an empty pattern matches at 0 otherwise.
std::size_t find_nocase(std::string_view text, std::string_view pattern);
inline bool contains_nocase(std::string_view text, std::string_view pattern) {
    return find_nocase(text, pattern) != std::string_view::npos;
}
inline bool begins_with_nocase(std::string_view text, std::string_view pattern) {
    return find_nocase(text, pattern) == 0;
}
int compare_nocase(std::string_view a, std::string_view b);

// One token from the start of text: a double-quoted text (quotes removed) or
// a run up to white space.  `used` counts the characters consumed (through a
// closing quote; not the white space ending a plain token).  A token that the
// text ends before it is closed is dropped (empty token).  At most 2000
// characters go into one token; the rest becomes the next token.
struct ValueToken {
    std::string token;
    std::size_t used = 0;
};
ValueToken next_value_token(std::string_view text);
// Every token after position `from` of line, up to the first empty token.
StringList value_tokens(std::string_view line, std::size_t from);

// The value of a single-value directive: the line must begin with name
// (ignoring case); white space and double quotes after it are skipped; the
// value runs to the first double quote, line feed or end (at most 2000
// characters).  No value when the line ends after the skip.
std::optional<std::string> directive_value(std::string_view line, std::string_view name);

// Orders index words: by the position of the first byte in word_characters
// (absent bytes count as its length), then by unsigned byte comparison.
// This is a consistent total order that keeps every first-byte group together.
int word_order(std::string_view a, std::string_view b, const CharacterSet& word_characters);
inline bool word_less(std::string_view a, std::string_view b, const CharacterSet& word_characters) {
    return word_order(a, b, word_characters) < 0;
}

// The lower-case form of c occurs in word_characters.
bool is_word_char(unsigned char c, const CharacterSet& word_characters);

// The name's extension (after its last '.', under 10 characters) equals the
// suffix of some list entry, ignoring case.  An empty list accepts every name.
bool suffix_listed(std::string_view name, const StringList& suffixes);

// The text of the first <title> element, if it closes within the first twelve
// lines of the file, tidied; else the part of fallback after its last '/'.
std::string html_file_title(const std::string& path, std::string_view fallback);
// The same title read from HTML text held in memory.
std::string html_text_title(std::string_view text, std::string_view fallback);
// The same title read from the first bytes of a longer text; no value when
// the reader needs bytes after them to decide.
std::optional<std::string> html_start_title(std::string_view start, std::string_view fallback);
// The text after the last '.' of the whole path begins with "htm"/"HTM" or
// is "shtml"/"SHTML" at its start; case-sensitive.
bool is_html_name(std::string_view path);

// Restores the default action of SIGCHLD when the process inherited
// "ignore", which would make the exit status of a started program
// unreadable.
void keep_child_status_readable();
std::string base_name(std::string_view path);

bool is_regular_file(const std::string& path);
// Opens a regular file for reading (descriptor, or -1).  A pipe, device or
// socket counts as a file that cannot be opened: it is never waited on or
// read, since a pipe may block for ever and a device may never end.  On
// failure errno tells why, or is 0 for a file that is not a regular file.
int open_regular_file(const std::string& path);
// Why a path that open_regular_file refused with errno 0 is no regular
// file: "Is a named pipe", "Is a socket", "Is a device", "Is a directory"
// or "Not a regular file" (its status read without following a last link
// only when that link names nothing).
std::string not_regular_reason(const std::string& path);
bool is_directory(const std::string& path);
bool is_symbolic_link(const std::string& path);

// The leading decimal number of text, with an optional sign ("+7", "-3",
// "12abc" gives 12); 0 when text does not begin with one.  Values beyond the
// range of int are held at its nearest end.
int leading_number(std::string_view text);

// Cuts text at its first 0 byte: texts end there.
inline std::string_view until_zero(std::string_view text) {
    std::size_t z = text.find('\0');
    return z == std::string_view::npos ? text : text.substr(0, z);
}

}  // namespace fyndo
