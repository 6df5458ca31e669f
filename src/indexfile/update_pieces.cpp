// indexfile/update_pieces.cpp — an update run's words, piece by piece.
#include "indexfile/update_pieces.h"

#include "support/byte_buffer.h"
#include "support/support.h"
#include "vocabulary/stop_words.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace fyndo {

// Merges, in word order, the words of the files read again with those an update record still
// holds, and hands them on whole, as counts or as encoded bytes. The constructor cuts the work
// into pieces, one or more to a chunk of the record, each with its range of the table's words.
// merge() walks one piece; each_word, encode and each_count build on it, so they meet the same
// words in the same order. The three constructor arguments are held by reference and must outlive
// the object.
UpdatePieces::UpdatePieces(const UpdateRecord& record, const std::vector<const WordEntry*>& table_words,
                           const CharacterSet& word_characters)
    : record_(record), table_words_(table_words), word_characters_(word_characters) {
    const std::size_t chunks = record.chunk_count();
    // Where a chunk's table words begin. The first chunk also takes the table words before its own
    // first word, the last one those to the table's end, so no table word falls between chunks.
    // With chunks starting at "b" and "m" and a table of a, c, m, z, the starts are 0, 2 and the
    // end 4: a and c go to the first chunk, m and z to the second.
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
        // One piece is made per start, so a start is needed even for an empty range: without it
        // the chunk's kept words would be in no piece.
        const std::vector<std::size_t> starts = TablePieces::cut(table_words, begin, end);
        for (std::size_t n = 0; n < starts.size(); ++n) {
            Piece piece;
            piece.chunk = chunk;
            piece.record = true;
            piece.table_begin = starts[n];
            piece.table_end = n + 1 < starts.size() ? starts[n + 1] : end;
            // Only inner cuts bound the record's words. For starts 0 and 500 the first part takes
            // record words below table word 500, the second that word and those after it; the
            // outer ends stay open, so that record words outside the table's range are not lost.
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
        // A record with damaged words has its chunks cleared and looks like one without words;
        // this throws instead of leaving the kept words out.
        record_.check_words();
        for (; next < piece.table_end; ++next) alone(*table_words_[next]);
        return;
    }
    const std::string* const from = piece.from ? &table_words_[piece.table_begin]->word : nullptr;
    // Set only when another part follows in the same chunk, so table_end is then a valid index.
    const std::string* const before = piece.before ? &table_words_[piece.table_end]->word : nullptr;
    kept([&](std::string_view word, const auto& item) {
        if (from && word_less(word, *from, word_characters_)) return;
        if (before && !word_less(word, *before, word_characters_)) return;
        // Smaller table words go first to keep the word order: with b and d in the table and c in
        // the record, b is passed on before c, and d waits.
        while (next < piece.table_end && word_less(table_words_[next]->word, word, word_characters_))
            alone(*table_words_[next++]);
        if (next < piece.table_end && table_words_[next]->word == word)
            both(word, item, table_words_[next++]);
        else
            both(word, item, nullptr);
    });
    for (; next < piece.table_end; ++next) alone(*table_words_[next]);
}

template <typename Alone, typename Both>
void UpdatePieces::merge_kept_words(const Piece& piece, Alone alone, Both both) const {
    merge(
        piece,
        [&](auto take) {
            // The undecoded form of the word, so that encode can copy its bytes. Its views point
            // into the chunk's scratch storage and must not be kept after the walk.
            record_.each_kept_word(piece.chunk, UpdateRecord::KeptVisit([&](const UpdateRecord::KeptWord& word) {
                                       take(word.word, word);
                                   }));
        },
        alone, both);
}

namespace {

// The locations of both lists in file-number order (they hold other
// files, each in that order).
void merge_locations(const std::vector<Location>& kept, const std::vector<Location>& read,
                     std::vector<Location>& merged) {
    // Cleared before the inputs are read, so `merged` must be neither of them.
    merged.clear();
    merged.reserve(kept.size() + read.size());
    std::merge(kept.begin(), kept.end(), read.begin(), read.end(), std::back_inserter(merged),
               [](const Location& a, const Location& b) { return a.file_number < b.file_number; });
}

}  // namespace

void UpdatePieces::each_word(std::size_t number, const WordVisit& visit) const {
    const Piece& piece = pieces_[number];
    // Filled anew for each record word, so a visitor must copy what it wants to keep.
    WordEntry kept, merged;
    using KeptWord = UpdateRecord::KeptWord;
    merge_kept_words(
        piece,
        visit,
        [&](std::string_view, const KeptWord& word, const WordEntry* read_again) {
            record_.kept_entry(word, kept);
            if (!read_again) return visit(kept);
            merged.word = kept.word;
            merge_locations(kept.locations, read_again->locations, merged.locations);
            merged.spread_count = spread_of(merged.locations);
            visit(merged);
        });
}

void UpdatePieces::encode(std::size_t number, const Writing& with, EncodedWords& index,
                          EncodedRecordWords* record) const {
    const Piece& piece = pieces_[number];
    const auto encode_word = [&](const WordEntry& entry) {
        // The entry's size is measured as the growth of index.bytes; a word that adds nothing gets
        // size 0, which in the record means no entry.
        const std::size_t at = index.bytes.size();
        with.writer.encode_word(entry, with.stop_words, with.files, index);
        if (record) UpdateRecordWriter::encode_word(entry, at, index.bytes.size() - at, *record);
    };
    WordEntry kept, merged;
    ByteBuffer entry, locations;
    const std::vector<Location> none;
    // encode_read sees this by reference: it has to be set for the current word before splice
    // runs.
    std::int32_t spread = 0;
    const UpdateRecord::EncodeLocations encode_read = [&](const Location* begin, const Location* end,
                                                          ByteBuffer& out) {
        with.writer.encode_locations(begin, end, spread, with.files, out);
    };
    using KeptWord = UpdateRecord::KeptWord;
    merge_kept_words(
        piece,
        encode_word,
        [&](std::string_view, const KeptWord& word, const WordEntry* read_again) {
            const std::vector<Location>& read = read_again ? read_again->locations : none;
            const bool stop = with.stop_words.contains(word.word);
            // index_entry is empty when the old index could not be read or its bytes did not fit
            // the word; the word is then made without them.
            const bool held = with.copies && !word.index_entry.empty();
            // Every file kept under its number: the word as it was.
            if (read.empty() && word.unchanged && held && !stop) {
                const std::size_t at = index.bytes.size();
                IndexWriter::copy_entry(word.word, word.index_entry, index);
                if (record)
                    UpdateRecordWriter::copy_word(word.record_bytes, word.kept, at, word.index_entry.size(), *record);
                return;
            }
            // The spread the merged locations make (spread_of).
            std::int32_t marks = word.kept_marks;
            for (const Location& location : read) marks += location.first_weight_zero;
            // The first location's mark does not count towards the spread. With two kept marks,
            // one read mark and a marked first location, the spread is 1 + 3 - 1 = 3. first_kept
            // has the lowest kept number only when the kept files are in order, which in_place
            // ensures where the spread is used.
            const bool read_first = !read.empty() && read.front().file_number < word.first_kept.file_number;
            spread = 1 + marks - (read_first ? read.front() : word.first_kept).first_weight_zero;
            // Kept files in place: their locations' bytes as they were, the
            // others' made between them; the entry's too while the spread
            // stays.
            if (word.in_place && record && (stop || (held && spread == word.spread))) {
                // splice appends as it goes and can return false halfway, when the held entry does
                // not match the record. Its output therefore gathers here and reaches the index
                // and the record only once it has succeeded.
                entry.clear();
                locations.clear();
                if (record_.splice(word, read, encode_read, stop ? nullptr : &entry, locations)) {
                    const std::size_t at = index.bytes.size();
                    if (!stop) IndexWriter::copy_entry(word.word, entry.view(), index);
                    UpdateRecordWriter::add_word(word.word, locations.view(), word.kept + read.size(), at,
                                                 index.bytes.size() - at, *record);
                    return;
                }
            }
            // The slow way, for kept files whose numbers or order changed, a changed spread, an
            // entry not held, no record to write or a failed splice: the locations are decoded
            // under their new numbers and encoded again.
            record_.kept_entry(word, kept);
            if (read.empty()) return encode_word(kept);
            merged.word = kept.word;
            merge_locations(kept.locations, read, merged.locations);
            merged.spread_count = spread_of(merged.locations);
            encode_word(merged);
        });
}

void UpdatePieces::each_count(std::size_t number, const CountVisit& visit) const {
    const Piece& piece = pieces_[number];
    merge(
        piece,
        [&](auto take) {
            // Here the item merge() passes along is just the number of kept locations, so no
            // locations are gathered for a count.
            record_.each_kept_count(piece.chunk,
                                    [&](std::string_view word, std::size_t kept) { take(word, kept); });
        },
        [&](const WordEntry& entry) { visit(entry.word, entry.locations.size()); },
        [&](std::string_view word, std::size_t kept, const WordEntry* read_again) {
            // The sum is exact because a file is either kept or read again: 3 kept locations and 2
            // read ones make 5, as many as each_word would hand on.
            visit(word, kept + (read_again ? read_again->locations.size() : 0));
        });
}

}  // namespace fyndo
