// indexing/word_positions.h — the word positions of an indexing run
// (WordPositions yes), gathered as the records reach the word table and
// given back word by word, in byte order, after the last document.  They
// are held as sorted runs within a bound of memory (support/sorted_runs.h),
// the runs in a temporary beside the index.
#pragma once

#include "indexing/word_table.h"
#include "support/open_index.h"
#include "support/sorted_runs.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace fyndo {

// One (word, file, meta number): its occurrences per part and their
// positions.
struct PositionRecord {
    long file_number = 0;
    int meta_number = 1;
    std::uint32_t counts[PART_COUNT] = {};
    std::vector<std::uint32_t> positions;  // ascending
    std::uint32_t occurrences() const { return counts[0] + counts[1] + counts[2] + counts[3]; }
};

// A record with its positions encoded as the positions file holds them
// (the first, then each next one minus the one before, varints).
struct EncodedRecord {
    long file_number = 0;
    int meta_number = 1;
    std::uint32_t counts[PART_COUNT] = {};
    std::string_view positions;
};
// The positions of a record so encoded, appended to out.
void encode_position_list(const std::vector<std::uint32_t>& positions, std::string& out);
// Decodes them; false when the bytes do not hold `count` ascending ones.
bool decode_position_list(std::string_view bytes, std::uint64_t count, std::vector<std::uint32_t>& positions);

// The records reach the sorted runs on a thread of their own: the walk's
// thread encodes each record into a batch (in the order they come) and
// hands full batches over, so that holding them, which touches memory all
// over, keeps no document waiting.  What the thread meets (a temporary that
// cannot be written) comes back at the next each_word or hold_nothing.
class PositionRuns final : public PositionSink {
public:
    // `index_file`: the runs' temporary goes beside it.
    PositionRuns(const std::string& index_file, std::size_t memory);
    ~PositionRuns() override;
    PositionRuns(const PositionRuns&) = delete;
    PositionRuns& operator=(const PositionRuns&) = delete;
    void add(const GatheredLocation& gathered, int file_number) override;
    // The record of a file kept from elsewhere (an update).
    void add_record(std::string_view word, const EncodedRecord& record);
    // Each word in ascending byte order with its records, in file order;
    // records of one (file, meta number) added more than once are joined.
    // The records are valid during the call only.
    using TakeWord = std::function<void(const std::string& word, const std::vector<EncodedRecord>& records)>;
    void each_word(const TakeWord& take);
    std::size_t runs_written() const { return runs_.runs_written(); }
    // Writes what is held as a run and frees its memory (after the last
    // document, before the index is written).
    void hold_nothing();

private:
    void hand_over();        // the batch to the holding thread
    void finish_holding();   // every batch held; the thread ended
    void hold(const std::string& batch);
    // The holder's number of a word (its place in held_ + 1, or 0 while
    // none is held for it), the word numbered from 0 in `number`.
    std::uint32_t& held_place(std::string_view word, std::uint32_t hash);
    // Appends bytes to the word's value held.
    void append(std::string_view word, std::uint32_t hash, std::string_view bytes);
    // Writes the values held as one run, in word order, and holds afresh.
    void write_held();

    // What the holder holds: each word's bytes since the last run, in a
    // chain of chunks so that a value grows without being copied; written
    // as one run whenever they pass the bound.
    struct Held {
        std::uint32_t word = 0;  // its number
        std::uint64_t size = 0;
        std::uint32_t head = 0, tail = 0, tail_fill = 0;
    };
    static constexpr std::size_t CHUNK_BYTES = 64;  // the last four: the next chunk
    static constexpr std::size_t CHUNK_DATA = CHUNK_BYTES - 4;
    static constexpr std::size_t CHUNKS_PER_BLOCK = 1 << 14;
    char* chunk(std::uint32_t n) { return blocks_[n / CHUNKS_PER_BLOCK].get() + (n % CHUNKS_PER_BLOCK) * CHUNK_BYTES; }
    std::uint32_t new_chunk();

    SortedRuns runs_;
    std::size_t memory_;
    std::vector<Held> held_;
    std::vector<std::uint32_t> places_;   // word number -> place in held_ + 1; 0: not held
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::uint32_t chunks_used_ = 0;
    std::size_t held_bytes_ = 0;
    std::vector<char> value_, positions_;  // the holder's scratch, grown only
    // Per record: the word's hash (4 bytes), a kind byte, varint word size,
    // the word; then for kind 0 (a gathered record) varint file number,
    // varint meta number, varint count and the packed positions (4 bytes
    // each, in the machine's order), for kind 1 (a record kept) varint
    // value size and the value.
    std::string batch_;
    // The holder's: the words seen, numbered in order of first sight.
    std::deque<std::string> words_;
    OpenIndex<> word_index_{1024};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> batches_;
    bool ending_ = false;
    std::exception_ptr error_;
    std::thread holder_;
};

}  // namespace fyndo
