// support/sorted_runs.h — records of (key, value) bytes gathered in any
// order and given back in key order, within a bound of memory: while the
// records held pass the bound, they are sorted and written out as one run
// to a temporary file beside the output; at the end every run and what is
// still held are merged (a k-way merge that reads each run a block at a
// time).  All runs share one temporary, recorded with the record of
// temporaries, so that an interrupted run, a signal or a full disk leaves
// nothing behind.  Keys compare as unsigned bytes; records with equal keys
// come back in the order they were added.
#pragma once

#include "support/byte_buffer.h"
#include "support/temporaries.h"

#include "support/varint.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

class SortedRuns {
public:
    // `beside` names the file the temporary goes beside (its folder, and
    // the name it starts from); `memory` is the bound, in bytes, on what
    // is held before a run is written.
    SortedRuns(std::string beside, std::size_t memory);
    ~SortedRuns();
    SortedRuns(const SortedRuns&) = delete;
    SortedRuns& operator=(const SortedRuns&) = delete;

    void add(std::string_view key, std::string_view value);
    // Every record in key order, to take(key, value); the runs are left as
    // they are, so merge may be called again.  Failures to write or read the
    // temporary end the run (fatal_error).
    using Take = std::function<void(std::string_view key, std::string_view value)>;
    void merge(const Take& take);
    // Drops every record and the temporary.
    void clear();

    // A run whose records the caller gives in key order, written as they
    // come (nothing is held for it): begin_run, add_in_order for each
    // record, end_run.  No add() in between.
    void begin_run();
    void add_in_order(std::string_view key, std::string_view value);
    void end_run();
    // merge() for the keys from `from` (inclusive) to `before` (exclusive;
    // empty: no end), the runs read from near `from` on.  Const: several
    // ranges may be merged at once, on several threads, while nothing is
    // added.
    void merge_range(std::string_view from, std::string_view before, const Take& take) const;
    // Keys that cut the records of the runs into about `pieces` ranges of
    // like size, ascending, none empty (fewer when the runs are small).
    std::vector<std::string> split_keys(std::size_t pieces) const;

    std::size_t runs_written() const { return runs_.size(); }
    std::uint64_t records() const { return records_; }
    // The bytes held now (records and their index).
    std::size_t memory_held() const { return held_.size() + order_.size() * sizeof(std::uint64_t); }

private:
    struct Run {
        std::uint64_t start = 0, end = 0;
        // The key of the first record of each block written, and where
        // that record starts: a merge from a key starts near it.
        std::vector<std::pair<std::string, std::uint64_t>> marks;
    };
    void sort_held();
    void write_run();
    void open_temporary();
    // Appends a record to the run being written, a block at a time.
    void put_record(const char* record, std::size_t size, std::string_view key);
    void flush_out();

    std::string beside_;
    std::size_t memory_;
    ByteBuffer held_;                    // per record: varint key size, varint value size, key, value
    std::vector<std::uint64_t> order_;   // where each held record starts
    std::vector<Run> runs_;
    std::uint64_t records_ = 0;
    int fd_ = -1;
    std::string temp_path_;
    TemporaryId temp_id_ = 0;
    std::uint64_t temp_size_ = 0;
    std::string out_;        // of the run being written, not yet in the file
    bool mark_next_ = true;  // the next record begins a block
    bool held_sorted_ = true;  // order_ is in key order
};

}  // namespace fyndo
