// vocabulary/word_records.h — the records of a word as an index holds it:
// where in a document it occurred (the structure bits and the -t letters
// that select them), one location per (document, meta number), a word and
// its locations, and the numbering of documents.  Indexing, the index
// files, the search and the merge all speak of words in these terms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fyndo {

// Structure bits: where in a document a word occurred.
enum : int {
    STRUCT_FILE = 1,
    STRUCT_TITLE = 2,
    STRUCT_HEAD = 4,
    STRUCT_BODY = 8,
    STRUCT_COMMENT = 16,
    STRUCT_HEADING = 32,
    STRUCT_EMPHASIS = 64,
};

// One (word, document, meta name) triple.  Most of a run's memory is
// these, so they are packed: 15 bytes, not 16.
struct __attribute__((packed)) Location {
    std::int32_t file_number = 0;
    std::int32_t occurrences = 0;  // at least 1
    std::int32_t weight = 0;       // weight of the creating occurrence, +1 per later nonzero-weight one
    std::uint8_t structure = 0;    // OR of the structures of all occurrences
    std::uint8_t meta_number = 1;  // 1 for plain text
    bool first_weight_zero = false;  // created by an occurrence of weight 0 (what spread_count counts)
};
static_assert(sizeof(Location) == 15, "locations are packed");

struct WordEntry {
    std::string word;
    std::int32_t spread_count = 1;     // 1, +1 per further location created with weight 0
    std::int32_t last_file_number = 0; // of the newest location (INT32_MAX once out of order)
    std::vector<Location> locations;   // in order of creation; never empty
};

// A word's spread as the word table counts it: 1, and 1 more for every
// location after the first that an occurrence of weight 0 made.
inline std::int32_t spread_of(const std::vector<Location>& locations) {
    std::int32_t spread = 1;
    for (std::size_t n = 1; n < locations.size(); ++n)
        if (locations[n].first_weight_zero) ++spread;
    return spread;
}

// The structure bit a -t letter selects, 0 for a letter that selects none.
constexpr int structure_letter_bit(char letter) {
    switch (letter) {
    case 'B': return STRUCT_BODY;
    case 'H': return STRUCT_HEAD;
    case 't': return STRUCT_TITLE;
    case 'h': return STRUCT_HEADING;
    case 'e': return STRUCT_EMPHASIS;
    case 'c': return STRUCT_COMMENT;
    default: return 0;
    }
}

// File numbers skip the multiples of 128.
inline long file_number_to_index(long file_number) { return file_number - file_number / 128 - 1; }  // 0-based
inline long index_to_file_number(long index) {  // its inverse
    const long n = index + 1;  // the n-th positive number that is not a multiple of 128
    return n + (n - 1) / 127;
}

}  // namespace fyndo
