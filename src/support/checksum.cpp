// support/checksum.cpp — CRC-32 through zlib.
#include "support/checksum.h"

#include <zlib.h>

#include <climits>

namespace fyndo {

// Feeds the bytes to zlib in pieces, since its length parameter is a uInt and may be narrower than
// size_t; empty input skips the loop and returns crc unchanged.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
    const auto* at = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    uLong value = crc;
    while (left > 0) {
        const uInt piece = left > UINT_MAX ? UINT_MAX : static_cast<uInt>(left);
        value = ::crc32(value, at, piece);
        at += piece;
        left -= piece;
    }
    return static_cast<std::uint32_t>(value);
}

// Needs no bytes, only B's exact length, by which zlib advances A's CRC.
std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

}  // namespace fyndo
