// support/sorted_runs.h — values gathered per key in any order of keys and
// given back in key order, within a bound of memory.  Bytes are appended to
// the value of a key; while what is held passes the bound, the keys held
// are sorted and written out with their values as one run to a temporary
// beside the output, and held afresh from empty; at the end every run and
// what is still held are merged (a k-way merge that reads each run a block
// at a time).  All runs share one temporary, recorded with the record of
// temporaries, so that an interrupted run, a signal or a full disk leaves
// nothing behind.  Keys compare as unsigned bytes.  A key's value comes
// back in pieces, one per run that holds it, in the order the runs were
// written (the bytes held last come last): the pieces joined are the bytes
// appended, in order.
#pragma once

#include "support/byte_buffer.h"
#include "support/temporaries.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// LEB128 numbers: seven bits a byte, low groups first, the high bit set on
// every byte but the last.
inline char* put_varint(char* at, std::uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}
inline void append_varint(std::string& out, std::uint64_t value) {
    char bytes[10];
    out.append(bytes, static_cast<std::size_t>(put_varint(bytes, value) - bytes));
}
constexpr std::size_t MAX_VARINT_BYTES = 10;
// Reads a number at `at`, not past `end`; false (at unchanged) when the
// bytes end inside it or it has more than ten bytes.
inline bool get_varint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value) {
    std::uint64_t result = 0;
    const unsigned char* p = at;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end) return false;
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

class SortedRuns {
public:
    // `beside` names the file the temporary goes beside (its folder, and
    // the name it starts from); `memory` is the bound, in bytes, on what
    // is held before a run is written.
    SortedRuns(std::string beside, std::size_t memory);
    ~SortedRuns();
    SortedRuns(const SortedRuns&) = delete;
    SortedRuns& operator=(const SortedRuns&) = delete;

    // Appends bytes to the value of `key`.  The caller numbers its keys
    // (`slot`, small and dense, one per key, from 0), so that a key is
    // found without a look-up; the key's bytes are copied when the slot is
    // first held.
    void append(std::uint32_t slot, std::string_view key, std::string_view bytes);
    // Every key in key order, each piece of its value to take(key, piece);
    // the runs are left as they are, so merge may be called again.
    // Failures to write or read the temporary end the run (fatal_error).
    using Take = std::function<void(std::string_view key, std::string_view piece)>;
    void merge(const Take& take);
    // Drops everything held and the temporary.
    void clear();
    // Writes what is held as a run (when something was written before) and
    // frees the memory that held it.
    void write_held();

    std::size_t runs_written() const { return runs_.size(); }
    // The bytes held now (keys, values and their bookkeeping).
    std::size_t memory_held() const { return held_bytes_ + slots_.capacity() * sizeof(std::uint32_t); }

private:
    struct Run {
        std::uint64_t start = 0, end = 0;
    };
    // A key held and its value, kept in a chain of chunks so that a value
    // grows without being copied.
    struct Held {
        std::string key;
        std::uint64_t size = 0;  // bytes of the value
        std::uint32_t head = 0, tail = 0, tail_fill = 0;
        std::uint32_t slot = 0;
    };
    static constexpr std::size_t CHUNK_BYTES = 64;                  // the last four: the next chunk
    static constexpr std::size_t CHUNK_DATA = CHUNK_BYTES - 4;
    static constexpr std::size_t CHUNKS_PER_BLOCK = 1 << 14;
    char* chunk(std::uint32_t n) { return blocks_[n / CHUNKS_PER_BLOCK].get() + (n % CHUNKS_PER_BLOCK) * CHUNK_BYTES; }
    const char* chunk(std::uint32_t n) const {
        return blocks_[n / CHUNKS_PER_BLOCK].get() + (n % CHUNKS_PER_BLOCK) * CHUNK_BYTES;
    }
    std::uint32_t new_chunk();
    // Calls take(piece) with the value's bytes, chunk by chunk.
    template <typename TakePiece>
    void each_piece(const Held& held, TakePiece take) const;
    // The keys held, in key order.
    std::vector<const Held*> sorted_held() const;
    void write_run();
    void open_temporary();

    std::string beside_;
    std::size_t memory_;
    std::vector<Held> held_;             // in order of first appending
    std::vector<std::unique_ptr<char[]>> blocks_;  // the chunks, CHUNKS_PER_BLOCK a block
    std::uint32_t chunks_used_ = 0;
    std::vector<std::uint32_t> slots_;   // slot -> place in held_ + 1; 0: not held
    std::size_t held_bytes_ = 0;
    std::vector<Run> runs_;
    int fd_ = -1;
    std::string temp_path_;
    TemporaryId temp_id_ = 0;
    std::uint64_t temp_size_ = 0;
};

}  // namespace fyndo
