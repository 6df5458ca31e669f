// support/varint.h — LEB128 numbers: seven bits a byte, low groups first,
// the high bit set on every byte but the last.  The update record, the
// word positions file and the sorted runs store their numbers so.  (The
// index file's packed numbers are another form: indexfile/codec.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fyndo {

constexpr std::size_t MAX_VARINT_BYTES = 10;  // 64 bits

inline char* put_varint(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

inline void append_varint(std::string& out, std::uint64_t value) {
    char bytes[MAX_VARINT_BYTES];
    out.append(bytes, static_cast<std::size_t>(put_varint(bytes, value) - bytes));
}

// The number at `at`, every byte looked for first when `Checked`.
template <bool Checked>
inline bool read_varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value) {
    std::uint64_t result = 0;
    const unsigned char* p = at;
    for (int shift = 0; shift < 64; shift += 7) {
        if (Checked && p == end) return false;
        const unsigned byte = *p++;
        result |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            value = result;
            at = p;
            return true;
        }
    }
    return false;
}

// Reads a number at `at`, not past `end`; false (at unchanged) when the
// bytes end inside it or it has more than ten bytes.  With room for the
// longest number no byte is checked against the end.
inline bool get_varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value) {
    return static_cast<std::size_t>(end - at) >= MAX_VARINT_BYTES ? read_varint<false>(at, end, value)
                                                                   : read_varint<true>(at, end, value);
}

}  // namespace fyndo
