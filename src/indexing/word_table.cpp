// indexing/word_table.cpp — the word table, the file list and the
// number-keyed tables of one indexing run.
//
// Words are found through a hash table; the entries keep their order of
// creation and are sorted by word_order once, when a walk asks for them.
// Locations of a word are created in file-number order, so the location of
// the document being parsed, when there is one, is at the tail of the list.
#include "indexing/word_table.h"

#include "config/settings.h"
#include "support/support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

namespace fyndo {

struct NumberKeyedTable {
    std::unordered_map<long, long> values;
};

namespace {

std::deque<WordEntry> word_entries;

// Open-addressing index over word_entries: each slot holds a word's hash and
// its entry's position + 1 (0 = empty); linear probing, at most half full.
struct WordSlot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;
};
std::vector<WordSlot> word_slots;

void grow_word_slots() {
    std::vector<WordSlot> old;
    old.swap(word_slots);
    word_slots.assign(old.empty() ? 1024 : old.size() * 2, WordSlot());
    const std::size_t mask = word_slots.size() - 1;
    for (const WordSlot& slot : old) {
        if (!slot.entry) continue;
        std::size_t i = slot.hash & mask;
        while (word_slots[i].entry) i = (i + 1) & mask;
        word_slots[i] = slot;
    }
}

// The slot that holds the word, or the empty slot where it belongs.
WordSlot& find_word_slot(std::string_view word, std::uint32_t hash) {
    const std::size_t mask = word_slots.size() - 1;
    std::size_t i = hash & mask;
    for (;;) {
        WordSlot& slot = word_slots[i];
        if (!slot.entry || (slot.hash == hash && word_entries[slot.entry - 1].word == word)) return slot;
        i = (i + 1) & mask;
    }
}

NumberKeyedTable file_word_counts;
NumberKeyedTable file_offsets;

Location new_location(int file_number, int weight, int structure, int meta_number) {
    Location location;
    location.file_number = file_number;
    location.occurrences = 1;
    location.weight = weight;
    location.structure = static_cast<std::uint8_t>(structure);
    location.meta_number = static_cast<std::uint8_t>(meta_number);
    return location;
}

// The location of (file number, meta number), or null.  Documents are parsed
// one after another, so a newer file number has no location yet (decided
// without touching the list, which keeps the common case cheap), and the
// current one can only be among the newest locations; an older file number
// falls back to a full scan.
constexpr std::int32_t UNORDERED_LOCATIONS = INT32_MAX;

Location* find_location(WordEntry& entry, int file_number, int meta_number) {
    std::vector<Location>& list = entry.locations;
    if (file_number > entry.last_file_number) return nullptr;
    if (file_number == entry.last_file_number) {
        for (auto it = list.rbegin(); it != list.rend() && it->file_number == file_number; ++it)
            if (it->meta_number == meta_number) return &*it;
        return nullptr;
    }
    for (Location& location : list)
        if (location.file_number == file_number && location.meta_number == meta_number) return &location;
    return nullptr;
}

// Occurrences of the document being parsed are gathered per (word, meta
// number) and reach the word table together, once per location: the word
// table is large and mostly out of cache, while a document's own words are
// few and stay in cache.  The table reads exactly as if every occurrence
// had been added on its own (see apply_location); every reader of the
// table flushes first.
struct StagedLocation {
    std::string word;
    std::uint32_t hash = 0;
    int meta_number = 1;
    int first_weight = 0;     // weight of the occurrence that created it
    int occurrences = 0;
    int nonzero_weights = 0;  // occurrences with a nonzero weight, the first included
    int structure = 0;
};

std::vector<StagedLocation> staged;  // in order of creation
std::vector<std::uint32_t> staged_slots;  // index into staged + 1, 0 = empty
int staged_file_number = 0;
std::uint32_t staged_generation = 1;  // changes whenever the staged records go

inline StagedLocation& find_staged(std::string_view word, std::uint32_t hash, int meta_number) {
    if ((staged.size() + 1) * 2 > staged_slots.size()) {
        staged_slots.assign(staged_slots.empty() ? 4096 : staged_slots.size() * 2, 0);
        const std::size_t mask = staged_slots.size() - 1;
        for (std::size_t n = 0; n < staged.size(); ++n) {
            std::size_t i = (staged[n].hash ^ static_cast<std::uint32_t>(staged[n].meta_number)) & mask;
            while (staged_slots[i]) i = (i + 1) & mask;
            staged_slots[i] = static_cast<std::uint32_t>(n + 1);
        }
    }
    const std::size_t mask = staged_slots.size() - 1;
    std::size_t i = (hash ^ static_cast<std::uint32_t>(meta_number)) & mask;
    for (;; i = (i + 1) & mask) {
        std::uint32_t n = staged_slots[i];
        if (!n) break;
        StagedLocation& s = staged[n - 1];
        if (s.hash == hash && s.meta_number == meta_number && s.word == word) return s;
    }
    staged.emplace_back();
    StagedLocation& s = staged.back();
    s.word.assign(word);
    s.hash = hash;
    s.meta_number = meta_number;
    staged_slots[i] = static_cast<std::uint32_t>(staged.size());
    return s;
}

// What add_word_occurrence did for each occurrence in turn: the first one
// creates the location (or the entry) with its weight; every later one with
// a nonzero weight adds 1 to the weight.
void apply_location(const StagedLocation& s, int file_number) {
    if ((word_entries.size() + 1) * 2 > word_slots.size()) grow_word_slots();
    WordSlot& slot = find_word_slot(s.word, s.hash);
    const int later_nonzero = s.nonzero_weights - (s.first_weight != 0 ? 1 : 0);
    if (!slot.entry) {
        word_entries.emplace_back();
        WordEntry& entry = word_entries.back();
        entry.word = s.word;
        entry.spread_count = 1;
        Location location = new_location(file_number, s.first_weight, s.structure, s.meta_number);
        location.occurrences = s.occurrences;
        location.weight += later_nonzero;
        entry.locations.push_back(location);
        entry.last_file_number = file_number;
        slot.hash = s.hash;
        slot.entry = static_cast<std::uint32_t>(word_entries.size());
        return;
    }
    WordEntry& entry = word_entries[slot.entry - 1];
    if (Location* location = find_location(entry, file_number, s.meta_number)) {
        location->occurrences += s.occurrences;
        location->weight += s.nonzero_weights;
        location->structure = static_cast<std::uint8_t>(location->structure | s.structure);
        return;
    }
    Location location = new_location(file_number, s.first_weight, s.structure, s.meta_number);
    location.occurrences = s.occurrences;
    location.weight += later_nonzero;
    entry.locations.push_back(location);
    // A location for an older document breaks the file-number order of the
    // list: from then on every lookup of this word scans the whole list.
    entry.last_file_number = file_number > entry.last_file_number ? file_number : UNORDERED_LOCATIONS;
    if (s.first_weight == 0) entry.spread_count++;
}

void flush_staged_occurrences() {
    if (staged.empty()) return;
    for (const StagedLocation& s : staged) apply_location(s, staged_file_number);
    staged.clear();
    std::fill(staged_slots.begin(), staged_slots.end(), 0);
    if (++staged_generation == 0) staged_generation = 1;
}

// The current document's gathered record of (word, meta number).
inline StagedLocation& stage(std::string_view word, std::uint32_t hash, int file_number, int meta_number) {
    if (file_number != staged_file_number) {
        flush_staged_occurrences();
        staged_file_number = file_number;
    }
    return find_staged(word, hash, meta_number);
}

void record_occurrences(StagedLocation& s, int count, int nonzero, int first_weight, int structure) {
    if (s.occurrences == 0) s.first_weight = first_weight;
    s.occurrences += count;
    s.nonzero_weights += nonzero;
    s.structure |= structure;
}

}  // namespace

NumberKeyedTable& file_word_count_table = file_word_counts;
NumberKeyedTable& file_offset_table = file_offsets;
std::deque<FileEntry> file_list;

std::uint32_t word_hash(std::string_view word) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (char c : word) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void add_word_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
    record_occurrences(stage(word, word_hash(word), file_number, meta_number), 1, weight != 0 ? 1 : 0, weight,
                       structure);
}

StagedWord stage_word(std::string_view word, std::uint32_t hash, int file_number, int meta_number) {
    const StagedLocation& s = stage(word, hash, file_number, meta_number);
    return StagedWord{static_cast<std::uint32_t>(&s - staged.data()), staged_generation};
}

bool add_staged_occurrences(StagedWord staged_word, int count, int nonzero, int first_weight, int structure) {
    if (staged_word.generation != staged_generation) return false;
    record_occurrences(staged[staged_word.index], count, nonzero, first_weight, structure);
    return true;
}

long distinct_word_count() {
    flush_staged_occurrences();
    return static_cast<long>(word_entries.size());
}

std::vector<const WordEntry*> words_in_order() {
    flush_staged_occurrences();
    std::vector<const WordEntry*> words;
    words.reserve(word_entries.size());
    for (const WordEntry& entry : word_entries) words.push_back(&entry);
    std::sort(words.begin(), words.end(),
              [](const WordEntry* a, const WordEntry* b) { return word_less(a->word, b->word, settings.word_characters); });
    return words;
}

FileEntry& add_file_entry(std::string_view path, std::string_view title, long size) {
    file_list.emplace_back();
    FileEntry& entry = file_list.back();
    entry.path.assign(path);
    entry.title.assign(title);
    entry.size = size;
    return entry;
}

long file_count() { return static_cast<long>(file_list.size()); }

void number_table_insert(NumberKeyedTable& table, long key, long value) { table.values[key] = value; }

long number_table_lookup(const NumberKeyedTable& table, long key) {
    auto found = table.values.find(key);
    return found == table.values.end() ? 0 : found->second;
}

void number_table_clear(NumberKeyedTable& table) { table.values.clear(); }

long file_number_to_index(long file_number) { return file_number - file_number / 128 - 1; }

long index_to_file_number(long index) {
    long n = index + 1;  // the n-th positive number that is not a multiple of 128
    return n + (n - 1) / 127;
}

void clear_word_and_file_tables() {
    staged.clear();
    staged_slots.clear();
    staged_file_number = 0;
    if (++staged_generation == 0) staged_generation = 1;
    word_slots.clear();
    word_entries.clear();
    file_list.clear();
    number_table_clear(file_word_counts);
    number_table_clear(file_offsets);
}

}  // namespace fyndo
