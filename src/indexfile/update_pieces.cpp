// indexfile/update_pieces.cpp — an update run's words, piece by piece.
#include "indexfile/update_pieces.h"

#include "support/support.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace fyndo {

UpdatePieces::UpdatePieces(const UpdateRecord& record, const std::vector<const WordEntry*>& table_words,
                           const CharacterSet& word_characters)
    : record_(record), table_words_(table_words), word_characters_(word_characters) {
    const std::size_t chunks = record.chunk_count();
    auto table_start = [&](std::size_t chunk) -> std::size_t {
        if (chunk == 0) return 0;
        if (chunk == chunks) return table_words.size();
        const std::string& first = record.chunk_first_word(chunk);
        return static_cast<std::size_t>(
            std::lower_bound(table_words.begin(), table_words.end(), first,
                             [&](const WordEntry* entry, const std::string& word) {
                                 return word_less(entry->word, word, word_characters);
                             }) -
            table_words.begin());
    };
    if (chunks == 0) {
        // No kept words: the table's, in pieces of their own.
        const std::vector<std::size_t> starts = TablePieces::cut(table_words, 0, table_words.size());
        for (std::size_t n = 0; n < starts.size(); ++n)
            pieces_.push_back({0, false, starts[n], n + 1 < starts.size() ? starts[n + 1] : table_words.size()});
        return;
    }
    std::size_t begin = table_start(0);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        const std::size_t end = table_start(chunk + 1);
        const std::vector<std::size_t> starts = TablePieces::cut(table_words, begin, end);
        for (std::size_t n = 0; n < starts.size(); ++n) {
            Piece piece;
            piece.chunk = chunk;
            piece.record = true;
            piece.table_begin = starts[n];
            piece.table_end = n + 1 < starts.size() ? starts[n + 1] : end;
            piece.from = n > 0;
            piece.before = n + 1 < starts.size();
            pieces_.push_back(piece);
        }
        begin = end;
    }
}

template <typename Kept, typename Alone, typename Both>
void UpdatePieces::merge(const Piece& piece, Kept kept, Alone alone, Both both) const {
    std::size_t next = piece.table_begin;
    if (!piece.record) {
        record_.check_words();
        for (; next < piece.table_end; ++next) alone(*table_words_[next]);
        return;
    }
    const std::string* const from = piece.from ? &table_words_[piece.table_begin]->word : nullptr;
    const std::string* const before = piece.before ? &table_words_[piece.table_end]->word : nullptr;
    kept([&](std::string_view word, const auto& item) {
        if (from && word_less(word, *from, word_characters_)) return;
        if (before && !word_less(word, *before, word_characters_)) return;
        while (next < piece.table_end && word_less(table_words_[next]->word, word, word_characters_))
            alone(*table_words_[next++]);
        if (next < piece.table_end && table_words_[next]->word == word)
            both(word, item, table_words_[next++]);
        else
            both(word, item, nullptr);
    });
    for (; next < piece.table_end; ++next) alone(*table_words_[next]);
}

void UpdatePieces::each_word(std::size_t number, const WordVisit& visit) const {
    each_word_or_copy(number, visit, CopyVisit());
}

void UpdatePieces::each_word_or_copy(std::size_t number, const WordVisit& visit, const CopyVisit& copy) const {
    const Piece& piece = pieces_[number];
    WordEntry merged;
    using KeptWord = UpdateRecord::KeptWord;
    merge(
        piece,
        [&](auto take) {
            record_.each_kept_word(piece.chunk,
                                   UpdateRecord::KeptVisit([&](const KeptWord& kept) { take(kept.entry.word, kept); }));
        },
        visit,
        [&](std::string_view, const KeptWord& kept_word, const WordEntry* read_again) {
            const WordEntry& kept = kept_word.entry;
            if (!read_again) {
                if (copy && !kept_word.index_entry.empty())
                    return copy(CopyableWord{kept, kept_word.index_entry, kept_word.record_bytes});
                return visit(kept);
            }
            // Files are either kept or read again: the two lists hold
            // other files, each in file-number order.
            const std::vector<Location>& read = read_again->locations;
            merged.word = kept.word;
            merged.locations.clear();
            merged.locations.reserve(kept.locations.size() + read.size());
            std::merge(kept.locations.begin(), kept.locations.end(), read.begin(), read.end(),
                       std::back_inserter(merged.locations),
                       [](const Location& a, const Location& b) { return a.file_number < b.file_number; });
            merged.spread_count = spread_of(merged.locations);
            visit(merged);
        });
}

void UpdatePieces::each_count(std::size_t number, const CountVisit& visit) const {
    const Piece& piece = pieces_[number];
    merge(
        piece,
        [&](auto take) {
            record_.each_kept_count(piece.chunk,
                                    [&](std::string_view word, std::size_t kept) { take(word, kept); });
        },
        [&](const WordEntry& entry) { visit(entry.word, entry.locations.size()); },
        [&](std::string_view word, std::size_t kept, const WordEntry* read_again) {
            visit(word, kept + (read_again ? read_again->locations.size() : 0));
        });
}

}  // namespace fyndo
