// indexing/word_pieces.h — a run's words in word order, cut into pieces
// that threads walk apart.
//
// After the last document a run walks its words twice, once to count them
// and find the very common ones, once to write them.  Both walks go a piece
// at a time: the pieces follow one another in word order, so work done on
// each (on any thread) and taken back in piece order is the work of one
// walk from the first word to the last.
#pragma once

#include "indexing/word_table.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace fyndo {

using WordVisit = std::function<void(const WordEntry&)>;
// A word and how many locations it has.
using CountVisit = std::function<void(std::string_view word, std::size_t locations)>;

// About this many locations make a piece: enough to be worth a thread's
// while, few enough that a piece's written bytes stay small.
constexpr std::size_t PIECE_LOCATIONS = 1 << 16;

class WordPieces {
public:
    virtual ~WordPieces() = default;
    virtual std::size_t count() const = 0;
    // Calls visit for each word of the piece, in word order.  Different
    // pieces may be walked at once, each on a thread of its own.
    virtual void each_word(std::size_t piece, const WordVisit& visit) const = 0;
    // The same words with the number of their locations only: what the
    // first walk needs (each_word's checks are made as well).
    virtual void each_count(std::size_t piece, const CountVisit& visit) const = 0;
};

// The words of a table (in word order), cut after about PIECE_LOCATIONS
// locations; an empty table is one empty piece.
class TablePieces final : public WordPieces {
public:
    explicit TablePieces(const std::vector<const WordEntry*>& words);
    std::size_t count() const override { return starts_.size(); }
    void each_word(std::size_t piece, const WordVisit& visit) const override;
    void each_count(std::size_t piece, const CountVisit& visit) const override;

    // The starts of pieces of words[begin, end), cut after about
    // PIECE_LOCATIONS locations: begin first, always one.
    static std::vector<std::size_t> cut(const std::vector<const WordEntry*>& words, std::size_t begin,
                                        std::size_t end);

private:
    const std::vector<const WordEntry*>& words_;
    std::vector<std::size_t> starts_;
};

}  // namespace fyndo
