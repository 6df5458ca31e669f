// indexfile/codec.h — the packed numbers of the word section, written and
// read back, and reading back the rest of what the index writer encodes:
// the header lines and the token lines (stop words, meta names).  The
// writer, the search, the merge and the dump go through these; where the
// readers answer differently on bytes no writer produces, the difference is
// a named parameter, so each keeps its own answer on damaged or hand-made
// files.
#pragma once

#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "support/support.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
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

// Packed number: base-128 groups, most significant first, the high bit set
// on all but the last, then one pad byte 0x80 (PACKED_PAD_BYTE); 0 is the
// pad byte alone.

// The most bytes a packed number takes, its pad byte included.
constexpr std::size_t MAX_PACKED_BYTES = sizeof(unsigned long) * 8 / 7 + 2;

// The bytes of a packed number at `at`; returns the end.
inline char* put_packed_number(unsigned long value, char* at) {
    unsigned char digits[sizeof(unsigned long) * 8 / 7 + 1];
    int n = 0;
    while (value) {
        digits[n++] = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
    }
    while (n > 0) {
        --n;
        *at++ = static_cast<char>(n ? digits[n] | 0x80 : digits[n]);
    }
    *at++ = static_cast<char>(PACKED_PAD_BYTE);
    return at;
}

void write_packed_number(unsigned long value, std::FILE* out);

// The bytes put_packed_number writes for `value`, its pad byte included.
inline std::size_t packed_size(unsigned long value) {
    if (value < 0x80) return value ? 2 : 1;
    const int bits = static_cast<int>(sizeof value * 8) - __builtin_clzl(value);
    return static_cast<std::size_t>((bits + 6) / 7) + 1;
}

// Moves `at` past the packed number of `value` when the bytes there end as
// its bytes do (its last digit and the pad byte); false, `at` unchanged,
// when they do not.
inline bool pass_packed_number(const char*& at, const char* end, unsigned long value) {
    const std::size_t size = packed_size(value);
    if (static_cast<std::size_t>(end - at) < size || static_cast<unsigned char>(at[size - 1]) != PACKED_PAD_BYTE ||
        (value != 0 && static_cast<unsigned char>(at[size - 2]) != (value & 0x7F)))
        return false;
    at += size;
    return true;
}

// Moves `at` past a packed number other than 0 (no byte past `end`);
// false, `at` unchanged, when there is none.
inline bool pass_packed_number(const char*& at, const char* end) {
    const char* p = at;
    if (p == end || static_cast<unsigned char>(*p) == PACKED_PAD_BYTE) return false;
    for (std::size_t digits = 1; static_cast<unsigned char>(*p) & 0x80; ++digits)
        if (++p == end || digits == MAX_PACKED_BYTES - 1) return false;
    if (++p == end || static_cast<unsigned char>(*p) != PACKED_PAD_BYTE) return false;
    at = p + 1;
    return true;
}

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

// Adds the group byte c (not 0) to the value read so far; false, adding
// nothing, where the bound stops the number as too large.
template <PackedBound Bound>
inline bool add_packed_group(unsigned long long& value, unsigned c) {
    if (Bound == PackedBound::stop_past_stored_limit && value > MAX_STORED_NUMBER) return false;
    value = value * 128 + (c & 0x7F);
    if (Bound == PackedBound::hold_at_search_limit && value > SEARCH_NUMBER_LIMIT) value = SEARCH_NUMBER_LIMIT;
    return true;
}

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
    paused,       // read_entry_locations only: `take` asked to stop
};

struct PackedRead {
    PackedStop stop;
    unsigned long long value;
};

// Reads one packed number from the file's position.
template <PackedBound Bound, PackedEnd End>
inline PackedRead read_packed_number(IndexFile& file, long end) {
    unsigned long long value = 0;
    for (;;) {
        if (End == PackedEnd::before_end && file.tell() >= end) return {PackedStop::region_end, value};
        int c = file.get();
        if (c < 0) return {PackedStop::file_end, value};
        if (End == PackedEnd::at_byte_reaching_end && file.tell() == end) return {PackedStop::region_end, value};
        if (c == 0) return {PackedStop::zero_byte, value};
        if (!add_packed_group<Bound>(value, static_cast<unsigned>(c))) return {PackedStop::too_large, value};
        if (!(c & 0x80)) return {PackedStop::complete, value};
    }
}

// Reads the locations of a word entry, four packed numbers each (file
// number, stored rank, structure bits, meta-name number), from the file's
// position, which is the byte in front of the first number (the entry's
// colon).  Each number stands behind one byte (the colon, then the previous
// number's pad byte); a 0 byte there or inside a number ends the entry, and
// numbers that decode to 0 are passed over.  No byte at or past `end` is
// read.  take(numbers) is called for each location; when it returns true
// the read stops just after that location with `paused` (the caller may
// then read elsewhere, and goes on with another call from that position).
// Otherwise the result is how the entry ended: zero_byte (the file just
// after the 0 byte), region_end, file_end or too_large.
//
// The bytes are taken block by block as the file has them read in.  Most
// locations are four numbers of one or two bytes, each behind its byte,
// with no 0 byte: such a location is read whole, where no bound can apply.
template <PackedBound Bound, typename Take>
PackedStop read_entry_locations(IndexFile& file, long end, Take take) {
    unsigned long long fields[4];
    int field = 0;
    bool in_number = false;  // the byte in front of the number was taken
    unsigned long long value = 0;
    for (;;) {
        const long here = file.tell();
        if (here >= end) return PackedStop::region_end;
        std::string_view block = file.buffered();
        if (block.empty()) return PackedStop::file_end;
        if (static_cast<long>(block.size()) > end - here) block = block.substr(0, static_cast<std::size_t>(end - here));
        const auto* const first = reinterpret_cast<const unsigned char*>(block.data());
        const auto* const last = first + block.size();
        const unsigned char* p = first;
        auto stop = [&](PackedStop why) {
            file.consume(static_cast<std::size_t>(p - first));
            return why;
        };
        while (p < last) {
            if (field == 0 && !in_number && last - p >= 12) {
                const unsigned char* q = p;
                unsigned long long numbers[4];
                int k = 0;
                for (; k < 4; ++k) {
                    const unsigned high = q[1];
                    if (q[0] == 0 || high == 0) break;
                    if (!(high & 0x80)) {
                        numbers[k] = high;
                        q += 2;
                        continue;
                    }
                    const unsigned low = q[2];
                    if (low == 0 || (low & 0x80)) break;
                    numbers[k] = ((high & 0x7F) << 7) | low;
                    q += 3;
                }
                if (k == 4) {
                    p = q;
                    if (take(static_cast<const unsigned long long*>(numbers))) return stop(PackedStop::paused);
                    continue;
                }
            }
            if (!in_number) {
                if (*p++ == 0) return stop(PackedStop::zero_byte);
                in_number = true;
                value = 0;
                continue;
            }
            const unsigned c = *p++;
            if (c == 0) return stop(PackedStop::zero_byte);
            if (!add_packed_group<Bound>(value, c)) return stop(PackedStop::too_large);
            if (c & 0x80) continue;
            in_number = false;
            if (value == 0) continue;
            fields[field++] = value;
            if (field < 4) continue;
            field = 0;
            if (take(static_cast<const unsigned long long*>(fields))) return stop(PackedStop::paused);
        }
        file.consume(static_cast<std::size_t>(p - first));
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
