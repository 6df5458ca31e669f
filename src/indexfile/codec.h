// indexfile/codec.h — reading back what the index writer encodes: the
// header lines, the packed numbers of the word section (their writer is
// write_packed_number, index_format.h) and the token lines (stop words, meta
// names).  The search, the merge and the dump read them through these
// readers; where they answer differently on bytes no writer produces, the
// difference is a named parameter, so each keeps its own answer on damaged
// or hand-made files.
#pragma once

#include "indexfile/index_file.h"
#include "support/support.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fyndo {

// The header is the lines at the start of the file that begin with "#".

struct HeaderEnd {
    bool ended;     // false: the file ends inside a header line
    int next_byte;  // the byte just after the header, -1 at the end of the file
};
// Reads past the header from the start of the file, whole lines of any
// length; the file is left just after next_byte.
HeaderEnd skip_header(IndexFile& file);

// What the piece after the first of a header line longer than one piece is.
enum class LongHeaderLines {
    // A part of the line, whatever it begins with.
    whole,
    // A line of its own: one that does not begin with "#" ends the header.
    piece_by_piece,
};

// Reads header lines from the file's position in pieces, as
// IndexFile::read_line does with a buffer of `capacity` bytes.
class HeaderPieces {
public:
    HeaderPieces(IndexFile& file, std::size_t capacity, LongHeaderLines long_lines)
        : file_(file), capacity_(capacity), long_lines_(long_lines) {}
    // The next piece of the header.  False at the end of the file and at
    // the first piece after the header (which has been read).
    bool next(std::string& piece);

private:
    IndexFile& file_;
    std::size_t capacity_;
    LongHeaderLines long_lines_;
    bool line_start_ = true;
};

// No writer stores a number larger than this.
constexpr unsigned long long MAX_STORED_NUMBER = 1ULL << 40;
// The largest number the search works with.
constexpr unsigned long long SEARCH_NUMBER_LIMIT = 0x7FFFFFFF;

// What a decoder does with a number larger than a writer stores.
enum class PackedBound {
    // Held at SEARCH_NUMBER_LIMIT, so that sums of ranks cannot overflow
    // (the search).
    hold_at_search_limit,
    // A further group after the value has passed MAX_STORED_NUMBER stops
    // the number as too_large (the merge, which calls that damage).
    stop_past_stored_limit,
    // Decoded as it comes, modulo 2^64 (the dump, which shows it).
    wrap,
};

// Where the region being read ends, relative to `end`.
enum class PackedEnd {
    // No byte at or past `end` is read (the search, the merge).
    before_end,
    // The byte that leaves the file at `end` closes the region whatever it
    // is; a number begun at or past `end` reads on (the dump).
    at_byte_reaching_end,
};

enum class PackedStop {
    complete,     // the value's last group was read
    zero_byte,    // a 0 byte: the word entry ends (value: the groups before it)
    region_end,   // the region ended first
    file_end,     // the file ended first
    too_large,    // stop_past_stored_limit only
};

struct PackedRead {
    PackedStop stop;
    unsigned long long value;
};

// Reads one packed number: base-128 groups, most significant first, the
// high bit set on all but the last.
template <PackedBound Bound, PackedEnd End>
inline PackedRead read_packed_number(IndexFile& file, long end) {
    unsigned long long value = 0;
    for (;;) {
        if (End == PackedEnd::before_end && file.tell() >= end) return {PackedStop::region_end, value};
        int c = file.get();
        if (c < 0) return {PackedStop::file_end, value};
        if (End == PackedEnd::at_byte_reaching_end && file.tell() == end) return {PackedStop::region_end, value};
        if (c == 0) return {PackedStop::zero_byte, value};
        if (Bound == PackedBound::stop_past_stored_limit && value > MAX_STORED_NUMBER)
            return {PackedStop::too_large, value};
        value = value * 128 + static_cast<unsigned>(c & 0x7F);
        if (Bound == PackedBound::hold_at_search_limit && value > SEARCH_NUMBER_LIMIT) value = SEARCH_NUMBER_LIMIT;
        if (!(c & 0x80)) return {PackedStop::complete, value};
    }
}

// Calls take(token) for every run of bytes that white space ends on the line
// that starts at position; the newline ends the line (and a run it ends
// directly is dropped), as does the end of the file.  A position outside
// the file reads nothing.
template <typename Take>
void read_line_tokens(IndexFile& file, long position, Take take) {
    if (position <= 0 || position >= file.size()) return;
    file.seek(position);
    std::string token;
    for (int c = file.get(); c >= 0 && c != '\n'; c = file.get()) {
        if (is_space(static_cast<unsigned char>(c))) {
            if (!token.empty()) take(token);
            token.clear();
        } else {
            token.push_back(static_cast<char>(c));
        }
    }
}

// How a meta-name token's kind is read and what it declares.  A token is a
// name, then optionally a double quote and the kind in decimal (0 without
// the quote); the writers store kinds 0, 1 and 2 only.
enum class MetaKinds {
    // A "+" or "-" may stand before the digits.  Kind 0 declares a meta
    // name, 1 a property, 2 both; any other kind, and an empty name,
    // declare nothing (the search).
    signed_0_to_2,
    // Digits only: a sign reads as kind 0.  Kind 0 declares a meta name,
    // 1 a property only, any larger kind both; an empty name is a name like
    // any other (the merge).
    unsigned_any,
};

struct MetaNameToken {
    std::string name;  // folded to lower case
    bool meta = false;
    bool property = false;
};

// The tokens of the meta-name line that starts at position, in order; each
// holds its place in the file's numbering whatever it declares.
std::vector<MetaNameToken> read_meta_name_line(IndexFile& file, long position, MetaKinds kinds);

}  // namespace fyndo
