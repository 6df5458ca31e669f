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
    // The holder's number of a word (its slot in the runs), from 0.
    std::uint32_t slot_of(std::string_view word, std::uint32_t hash);

    SortedRuns runs_;
    std::vector<char> value_, positions_;  // scratch, grown only
    // Per record: the word's hash (4 bytes), varint word size, the word,
    // varint value size, the value.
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
