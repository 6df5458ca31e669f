// indexing/spilled_words.cpp — a run's words in sorted runs on disk.
//
// A run holds one record per word: the key is the word after two bytes of
// the place of its first byte in WordCharacters (its length for a byte
// not there), so that keys compare as word_less orders words; the value
// is the count of the word's locations, then per location the step from
// the previous location's file number (from 0), the occurrences, the
// weight, and the structure + 256 * meta number + 65536 when a weight-0
// occurrence made it.
#include "indexing/spilled_words.h"

#include "support/error.h"
#include "support/ordered_work.h"

#include <algorithm>

namespace fyndo {

namespace {

[[noreturn]] void spilled_damaged() { fatal_error("The temporary file of the run's words holds damaged words."); }

// Moves at past the number read, so calls in a row read a record's fields in the order spill wrote
// them. Bytes that end inside a number end the run with the message above.
std::uint64_t next_number(const unsigned char*& at, const unsigned char* end) {
    std::uint64_t value = 0;
    if (!get_varint(at, end, value)) spilled_damaged();
    return value;
}

}  // namespace

// The character set is held by reference, so it must outlive this object; key_of reads it for each
// spilled word.
SpilledWords::SpilledWords(const std::string& index_file, const CharacterSet& word_characters)
    : word_characters_(word_characters), runs_(index_file, 0) {}

std::string SpilledWords::key_of(std::string_view word) const {
    std::string key;
    const int place = word.empty() ? -1 : word_characters_.position_of[static_cast<unsigned char>(word[0])];
    // Two bytes, the high one first, keep byte order equal to number order even past 255: place
    // 255 gives 00 FF and 256 gives 01 00. With 36 word characters, a word whose first byte stands
    // at place 1 gets 00 01, and an empty word or one with a foreign first byte gets 00 24 (hex),
    // after all the others.
    const auto position = static_cast<unsigned>(place < 0 ? word_characters_.chars.size() : static_cast<std::size_t>(place));
    key.push_back(static_cast<char>(position >> 8 & 0xFF));
    key.push_back(static_cast<char>(position & 0xFF));
    key.append(word);
    return key;
}

void SpilledWords::spill(const std::vector<const WordEntry*>& words, int threads) {
    // The records are made a piece of words at a time on the threads, and
    // go to the run in word order.
    const std::vector<std::size_t> starts = TablePieces::cut(words, 0, words.size());
    // Sized before any thread starts: each piece then writes only its own string, and the vector
    // never moves under the threads.
    std::vector<std::string> made(starts.size());
    runs_.begin_run();
    run_in_order(
        threads, starts.size(), 2 * static_cast<std::size_t>(std::max(threads, 1)),
        [&](std::size_t piece, int) {
            const std::size_t end = piece + 1 < starts.size() ? starts[piece + 1] : words.size();
            std::string& out = made[piece];
            std::string key, value;
            for (std::size_t n = starts[piece]; n < end; ++n) {
                const WordEntry& entry = *words[n];
                key = key_of(entry.word);
                value.clear();
                append_varint(value, entry.locations.size());
                // The steps start again from 0 in each record, so a record can be read without the
                // one before it. Files 3, 7 and 8 are written as 3, 4, 1.
                std::int64_t previous = 0;
                for (const Location& location : entry.locations) {
                    append_varint(value, static_cast<std::uint64_t>(location.file_number - previous));
                    previous = location.file_number;
                    append_varint(value, static_cast<std::uint64_t>(location.occurrences));
                    append_varint(value, static_cast<std::uint64_t>(location.weight));
                    // Structure 5, meta number 2 and the flag set give 5 + 512 + 65536 = 66053.
                    // each_word_in takes this apart by bytes, so the structure and the meta number
                    // must each stay below 256.
                    append_varint(value, location.structure + 256u * location.meta_number +
                                             (location.first_weight_zero ? 65536u : 0u));
                }
                // Both sizes go in front because a key or a value may hold any byte, so no
                // separator could mark where they end.
                append_varint(out, key.size());
                append_varint(out, value.size());
                out += key;
                out += value;
            }
        },
        [&](std::size_t piece) {
            // This part takes the pieces one after another, which makes the run one sorted
            // sequence although the pieces were made side by side. It depends on the words coming
            // in word order.
            const auto* at = reinterpret_cast<const unsigned char*>(made[piece].data());
            const auto* end = at + made[piece].size();
            while (at < end) {
                std::uint64_t key_size = 0, value_size = 0;
                if (!get_varint(at, end, key_size) || !get_varint(at, end, value_size)) spilled_damaged();
                const char* bytes = reinterpret_cast<const char*>(at);
                runs_.add_in_order(std::string_view(bytes, key_size), std::string_view(bytes + key_size, value_size));
                at += key_size + value_size;
            }
            // The swap gives the piece's memory back at once; clear() could keep it reserved until
            // the whole run is written.
            std::string().swap(made[piece]);
        });
    runs_.end_run();
    for (const WordEntry* entry : words) locations_ += entry->locations.size();
}

// Records of one word from several runs come one after another with the same key. They are
// gathered in one entry, which goes to take when the key changes. An empty before sets no upper
// end, as each_word and the last piece use it. The entry is reused, so take must copy what it
// wants to keep.
void SpilledWords::each_word_in(std::string_view from, std::string_view before, const WordVisit& take) const {
    WordEntry entry;
    std::string key;
    auto flush = [&] {
        // An empty key means that no record has come yet; a real key has at least its two place
        // bytes, even for the empty word.
        if (key.empty()) return;
        entry.word.assign(key, 2, std::string::npos);
        entry.spread_count = spread_of(entry.locations);
        take(entry);
        entry.locations.clear();
    };
    runs_.merge_range(from, before, [&](std::string_view record_key, std::string_view value) {
        if (record_key.size() < 2) spilled_damaged();
        if (record_key != key) {
            flush();
            key.assign(record_key);
        }
        const auto* at = reinterpret_cast<const unsigned char*>(value.data());
        const auto* end = at + value.size();
        const std::uint64_t count = next_number(at, end);
        // Set back for each record, not for each word: if one run holds files 3 and 7 of a word
        // and the next holds 12, the second record starts with the step 12.
        std::int64_t file_number = 0;
        for (std::uint64_t n = 0; n < count; ++n) {
            Location location;
            file_number += static_cast<std::int64_t>(next_number(at, end));
            location.file_number = static_cast<std::int32_t>(file_number);
            location.occurrences = static_cast<std::int32_t>(next_number(at, end));
            location.weight = static_cast<std::int32_t>(next_number(at, end));
            const std::uint64_t packed = next_number(at, end);
            location.structure = static_cast<std::uint8_t>(packed & 0xFF);
            location.meta_number = static_cast<std::uint8_t>(packed >> 8 & 0xFF);
            location.first_weight_zero = (packed >> 16) != 0;
            entry.locations.push_back(location);
        }
    });
    // No further key follows the last word to push it out.
    flush();
}

// Reads just the number at the front of each value and adds these up over the runs, so the
// locations themselves are never decoded.
void SpilledWords::each_count_in(std::string_view from, std::string_view before, const CountVisit& take) const {
    std::string key;
    std::size_t count = 0;
    runs_.merge_range(from, before, [&](std::string_view record_key, std::string_view value) {
        if (record_key.size() < 2) spilled_damaged();
        if (record_key != key) {
            if (!key.empty()) take(std::string_view(key).substr(2), count);
            key.assign(record_key);
            count = 0;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(value.data());
        count += static_cast<std::size_t>(next_number(at, at + value.size()));
    });
    if (!key.empty()) take(std::string_view(key).substr(2), count);
}

void SpilledWords::each_word(const WordVisit& take) const { each_word_in(std::string_view(), std::string_view(), take); }

// The number of pieces follows from the keys that split_keys returns, not from the number asked
// for. The words are held by reference and must outlive the pieces.
SpilledWords::Pieces::Pieces(const SpilledWords& words, std::size_t pieces)
    : words_(words), bounds_(words.runs_.split_keys(pieces)) {}

// Piece n runs from bounds_[n - 1] up to but not including bounds_[n]. With two bounds there are
// three pieces, the first open at the front and the last open at the end. The bounds are whole
// keys, so all the records of a word fall in one piece.
void SpilledWords::Pieces::each_word(std::size_t piece, const WordVisit& visit) const {
    words_.each_word_in(piece == 0 ? std::string_view() : std::string_view(bounds_[piece - 1]),
                        piece < bounds_.size() ? std::string_view(bounds_[piece]) : std::string_view(), visit);
}

void SpilledWords::Pieces::each_count(std::size_t piece, const CountVisit& visit) const {
    words_.each_count_in(piece == 0 ? std::string_view() : std::string_view(bounds_[piece - 1]),
                         piece < bounds_.size() ? std::string_view(bounds_[piece]) : std::string_view(), visit);
}

}  // namespace fyndo
