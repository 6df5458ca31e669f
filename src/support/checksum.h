// support/checksum.h — the CRC-32 (zlib's polynomial, as gzip and PNG use it)
// that this program's own formats put beside their chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fyndo {

// The CRC-32 of the bytes, continued from `crc` (0 to start).
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0);
// The CRC-32 of bytes A then B, from A's CRC, B's and B's length.
std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace fyndo
