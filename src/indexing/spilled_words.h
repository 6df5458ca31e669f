// indexing/spilled_words.h — the words of a run that holds its locations
// within a bound of memory (IndexMemory): when the word table reaches the
// bound, its words go, in word order, as one sorted run to a temporary
// beside the index (support/sorted_runs.h), and the table starts again
// empty.  After the last document the rest goes the same way, and the
// walks take the words back in pieces, each a range of words merged from
// every run, the locations of a word in the order of the runs (so in
// file-number order, as one table would have held them).
#pragma once

#include "indexing/word_pieces.h"
#include "indexing/word_table.h"
#include "support/sorted_runs.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fyndo {

class SpilledWords {
public:
    // `index_file`: the temporary goes beside it.
    SpilledWords(const std::string& index_file, const CharacterSet& word_characters);
    // Writes the words (in word order, as WordTable::in_order gives them)
    // as one run, made on that many threads.
    void spill(const std::vector<const WordEntry*>& words, int threads);
    std::size_t runs() const { return runs_.runs_written(); }
    // The locations written.
    std::size_t locations() const { return locations_; }
    // Calls take(entry) for every word, in word order, with all its
    // locations: what one table would have held (an update's walks take
    // them so).
    void each_word(const WordVisit& take) const;

    // The words in pieces, for the two walks after the last document.
    class Pieces final : public WordPieces {
    public:
        Pieces(const SpilledWords& words, std::size_t pieces);
        std::size_t count() const override { return bounds_.size() + 1; }
        void each_word(std::size_t piece, const WordVisit& visit) const override;
        void each_count(std::size_t piece, const CountVisit& visit) const override;

    private:
        const SpilledWords& words_;
        std::vector<std::string> bounds_;  // piece n ends before bounds_[n]
    };

private:
    // The key of a word: the bytes compare as word_less orders the words.
    std::string key_of(std::string_view word) const;
    // Merges the records of [from, before) into words.
    void each_word_in(std::string_view from, std::string_view before, const WordVisit& take) const;
    void each_count_in(std::string_view from, std::string_view before, const CountVisit& take) const;

    const CharacterSet& word_characters_;
    SortedRuns runs_;
    std::size_t locations_ = 0;
};

}  // namespace fyndo
