// indexing/word_positions.h — the word positions of an indexing run
// (WordPositions yes), gathered as the records reach the word table and
// given back word by word, in byte order, after the last document.  They
// are held as sorted runs within a bound of memory (support/sorted_runs.h),
// the runs in a temporary beside the index.
#pragma once

#include "indexing/word_table.h"
#include "support/sorted_runs.h"

#include <functional>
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

class PositionRuns final : public PositionSink {
public:
    // `index_file`: the runs' temporary goes beside it.
    PositionRuns(const std::string& index_file, std::size_t memory);
    void add(const GatheredLocation& gathered, int file_number) override;
    // Positions of a file kept from elsewhere (an update, a merge).
    void add_record(std::string_view word, long file_number, int meta_number, const std::vector<std::uint32_t>& packed);
    // Each word in ascending byte order with its records, ascending by
    // (file number, meta number); records of one key added more than once
    // are joined.
    using TakeWord = std::function<void(const std::string& word, std::vector<PositionRecord>& records)>;
    void each_word(const TakeWord& take);
    std::size_t runs_written() const { return runs_.runs_written(); }

private:
    SortedRuns runs_;
    std::string key_, value_;  // scratch
};

}  // namespace fyndo
