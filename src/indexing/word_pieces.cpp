// indexing/word_pieces.cpp — a table's words cut into pieces.
#include "indexing/word_pieces.h"

namespace fyndo {

std::vector<std::size_t> TablePieces::cut(const std::vector<const WordEntry*>& words, std::size_t begin,
                                          std::size_t end) {
    std::vector<std::size_t> starts{begin};
    std::size_t locations = 0;
    for (std::size_t n = begin; n < end; ++n) {
        // Tested before the word is added, so a word is never split and a piece may pass the
        // limit. With words of 65000, 1000 and 5 locations, the first two make a piece of 66000
        // and the third starts the next.
        if (locations >= PIECE_LOCATIONS) {
            starts.push_back(n);
            locations = 0;
        }
        locations += words[n]->locations.size();
    }
    return starts;
}

// Only a reference to the list is kept; it must outlive the pieces and stay unchanged, as the
// starts are indexes into it.
TablePieces::TablePieces(const std::vector<const WordEntry*>& words)
    : words_(words), starts_(cut(words, 0, words.size())) {}

void TablePieces::each_word(std::size_t piece, const WordVisit& visit) const {
    const std::size_t end = piece + 1 < starts_.size() ? starts_[piece + 1] : words_.size();
    for (std::size_t n = starts_[piece]; n < end; ++n) visit(*words_[n]);
}

void TablePieces::each_count(std::size_t piece, const CountVisit& visit) const {
    each_word(piece, [&visit](const WordEntry& entry) { visit(entry.word, entry.locations.size()); });
}

}  // namespace fyndo
