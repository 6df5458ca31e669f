// indexfile/codec.h — reading the packed numbers of the word section back
// (their writer is write_packed_number, index_format.h).  The search, the
// merge and the dump read them with the one decoder below; what each does
// with a number no writer could have stored, and where its region ends, are
// named parameters of the decoder, so each keeps its own answer on damaged
// files.
#pragma once

#include "indexfile/index_file.h"

namespace fyndo {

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

}  // namespace fyndo
