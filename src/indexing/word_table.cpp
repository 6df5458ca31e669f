// indexing/word_table.cpp — the word table, the file list and the
// number-keyed tables of one indexing run.
//
// Words are found through an OpenIndex; the entries keep their order of
// creation and are sorted by word_order once, when a walk asks for them.
// Locations of a word are created in file-number order, so the location of
// the document being parsed, when there is one, is at the tail of the list.
#include "indexing/word_table.h"

#include "support/support.h"

#include <algorithm>
#include <iterator>
#include <climits>
#include <cstdint>
#include <cstring>

namespace fyndo {

namespace {

Location new_location(int file_number, int weight, int structure, int meta_number) {
    Location location;
    location.file_number = file_number;
    location.occurrences = 1;
    location.weight = weight;
    location.structure = static_cast<std::uint8_t>(structure);
    location.meta_number = static_cast<std::uint8_t>(meta_number);
    location.first_weight_zero = weight == 0;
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

// Appends to a word's locations, which grow by half when full: most of
// the run's memory is location lists, and the space a list keeps spare
// stays smaller than with doubling.
// Returns the bytes the list took more.
std::size_t append_location(std::vector<Location>& list, const Location& location) {
    std::size_t more = 0;
    if (list.size() == list.capacity()) {
        const std::size_t before = list.capacity();
        list.reserve(list.size() + list.size() / 2 + 1);
        more = (list.capacity() - before) * sizeof(Location);
    }
    list.push_back(location);
    return more;
}

// What a new entry takes besides its locations: the entry, a word too long
// to stand in it, its slots in the index.
std::size_t entry_bytes(const WordEntry& entry) {
    return sizeof(WordEntry) + (entry.word.capacity() > 15 ? entry.word.capacity() + 1 : 0) + 2 * 8;
}

}  // namespace

void DocumentLengths::count_meta(int meta_number) {
    for (auto& meta : metas)
        if (meta.first == meta_number) {
            ++meta.second;
            return;
        }
    metas.emplace_back(meta_number, 1);
    std::sort(metas.begin(), metas.end());
}

WordTable::WordTable(int shards) {
    int count = 1;
    while (count < shards && count < MAX_SHARDS) {
        count *= 2;
        --shift_;
    }
    shards_ = std::vector<Shard>(static_cast<std::size_t>(count));
}

void WordTable::add(const GatheredLocation& s, int file_number) {
    if (positions_) positions_->add(s, file_number);
    shards_[static_cast<std::size_t>(shard_of(s.hash))].add(s, file_number);
}

void WordTable::send_positions(const GatheredLocation* gathered, std::size_t count, int file_number) {
    if (positions_)
        for (std::size_t i = 0; i < count; ++i) positions_->add(gathered[i], file_number);
}

void WordTable::Shard::add(const GatheredLocation& s, int file_number) {
    index.reserve_one();
    const auto found =
        index.probe(s.hash, [this, &s](std::uint32_t ref) { return entries[ref - 1].word == s.word; });
    const int later_nonzero = s.nonzero_weights - (s.first_weight != 0 ? 1 : 0);
    if (!found.ref) {
        entries.emplace_back();
        WordEntry& entry = entries.back();
        entry.word = s.word;
        entry.spread_count = 1;
        Location location = new_location(file_number, s.first_weight, s.structure, s.meta_number);
        location.occurrences = s.occurrences;
        location.weight += later_nonzero;
        const std::size_t more = append_location(entry.locations, location) + entry_bytes(entry);
        bytes.store(bytes.load(std::memory_order_relaxed) + more, std::memory_order_relaxed);
        entry.last_file_number = file_number;
        index.fill(found.slot, s.hash, static_cast<std::uint32_t>(entries.size()));
        return;
    }
    WordEntry& entry = entries[found.ref - 1];
    if (Location* location = find_location(entry, file_number, s.meta_number)) {
        location->occurrences += s.occurrences;
        location->weight += s.nonzero_weights;
        location->structure = static_cast<std::uint8_t>(location->structure | s.structure);
        return;
    }
    Location location = new_location(file_number, s.first_weight, s.structure, s.meta_number);
    location.occurrences = s.occurrences;
    location.weight += later_nonzero;
    if (const std::size_t more = append_location(entry.locations, location))
        bytes.store(bytes.load(std::memory_order_relaxed) + more, std::memory_order_relaxed);
    // A location for an older document breaks the file-number order of the
    // list: from then on every lookup of this word scans the whole list.
    entry.last_file_number = file_number > entry.last_file_number ? file_number : UNORDERED_LOCATIONS;
    if (s.first_weight == 0) entry.spread_count++;
}

void WordTable::add(const std::vector<GatheredLocation>& gathered, int file_number) {
    if (shards_.size() > 1) {
        for (const GatheredLocation& s : gathered) add(s, file_number);
        return;
    }
    send_positions(gathered.data(), gathered.size(), file_number);
    add_to_shard(0, gathered.data(), gathered.size(), file_number);
}

// The table is mostly out of cache: for the records a few ahead the slot
// where the probe starts is asked for, then for those nearer the entry it
// names, then the entry's word and newest location, so that their misses
// overlap instead of following one another.
void WordTable::add_to_shard(int shard, const GatheredLocation* gathered, std::size_t count, int file_number) {
    constexpr std::size_t SLOTS_AHEAD = 8, ENTRIES_AHEAD = 4, LISTS_AHEAD = 2;
    Shard& table = shards_[static_cast<std::size_t>(shard)];
    for (std::size_t i = 0; i < count; ++i) {
        if (i + SLOTS_AHEAD < count) table.index.prefetch(gathered[i + SLOTS_AHEAD].hash);
        if (i + ENTRIES_AHEAD < count)
            if (const std::uint32_t ref = table.index.first_guess(gathered[i + ENTRIES_AHEAD].hash))
                __builtin_prefetch(&table.entries[ref - 1]);
        if (i + LISTS_AHEAD < count)
            if (const std::uint32_t ref = table.index.first_guess(gathered[i + LISTS_AHEAD].hash)) {
                const WordEntry& entry = table.entries[ref - 1];
                __builtin_prefetch(entry.word.data());
                if (!entry.locations.empty()) __builtin_prefetch(&entry.locations.back());
            }
        table.add(gathered[i], file_number);
    }
}

std::size_t WordTable::memory() const {
    std::size_t total = 0;
    for (const Shard& shard : shards_) total += shard.bytes.load(std::memory_order_relaxed);
    return total;
}

long WordTable::size() const {
    long count = 0;
    for (const Shard& shard : shards_) count += static_cast<long>(shard.entries.size());
    return count;
}

std::vector<const WordEntry*> WordTable::in_order(const CharacterSet& word_characters) const {
    std::vector<const WordEntry*> words;
    words.reserve(static_cast<std::size_t>(size()));
    for (const Shard& shard : shards_)
        for (const WordEntry& entry : shard.entries) words.push_back(&entry);
    std::sort(words.begin(), words.end(), [&word_characters](const WordEntry* a, const WordEntry* b) {
        return word_less(a->word, b->word, word_characters);
    });
    return words;
}

void WordTable::clear() {
    for (Shard& shard : shards_) {
        shard.index.release();
        shard.entries.clear();
        shard.bytes.store(0, std::memory_order_relaxed);
    }
}

char* FileList::text_room(std::size_t size) {
    if (size > text_left_) {
        const std::size_t block = std::max(size, TEXT_BLOCK);
        text_blocks_.push_back(std::unique_ptr<char[]>(new char[block]));
        text_next_ = text_blocks_.back().get();
        text_left_ = block;
    }
    char* at = text_next_;
    text_next_ += size;
    text_left_ -= size;
    return at;
}

void FileList::store_last() {
    if (!has_last_) return;
    if (stored_ % STORED_PER_BLOCK == 0) stored_blocks_.push_back(std::make_unique<Stored[]>(STORED_PER_BLOCK));
    Stored& file = stored_blocks_.back()[stored_ % STORED_PER_BLOCK];
    file.path_size = static_cast<std::uint32_t>(last_.path.size());
    file.title_size = static_cast<std::uint32_t>(last_.title.size());
    char* text = text_room(last_.path.size() + last_.title.size());
    if (!last_.path.empty()) std::memcpy(text, last_.path.data(), last_.path.size());
    if (!last_.title.empty()) std::memcpy(text + last_.path.size(), last_.title.data(), last_.title.size());
    file.text = text;
    file.size = last_.size;
    file.extra = 0;
    if (!last_.properties.empty() || !last_.source_note.empty()) {
        extras_.push_back({std::move(last_.properties), std::move(last_.source_note)});
        file.extra = static_cast<std::uint32_t>(extras_.size());
    }
    ++stored_;
    last_ = FileEntry();
    has_last_ = false;
}

FileEntry& FileList::add(std::string_view path, std::string_view title, long size) {
    store_last();
    last_.path.assign(path);
    last_.title.assign(title);
    last_.size = size;
    has_last_ = true;
    return last_;
}

void FileList::add(FileEntry&& entry) {
    store_last();
    last_ = std::move(entry);
    has_last_ = true;
}

FileList::File FileList::operator[](std::size_t index) const {
    if (index == stored_) return File{last_.path, last_.title, last_.size, last_.properties, last_.source_note};
    const Stored& file = stored_blocks_[index / STORED_PER_BLOCK][index % STORED_PER_BLOCK];
    const Extra* extra = file.extra ? &extras_[file.extra - 1] : nullptr;
    return File{std::string_view(file.text, file.path_size), std::string_view(file.text + file.path_size, file.title_size),
                file.size, extra ? extra->properties : no_properties_,
                extra ? std::string_view(extra->source_note) : std::string_view()};
}

void FileList::free_properties() {
    for (Extra& extra : extras_) PropertyList().swap(extra.properties);
    PropertyList().swap(last_.properties);
}

void FileList::set_word_count(long file_number, long words) {
    if (file_number < 0) return;
    const auto at = static_cast<std::size_t>(file_number);
    if (at >= word_counts_.size()) word_counts_.resize(std::max(at + 1, word_counts_.size() + word_counts_.size() / 2));
    word_counts_[at] = words;
}

void FileList::set_lengths(long file_number, DocumentLengths lengths) {
    if (file_number < 0) return;
    const auto at = static_cast<std::size_t>(file_number);
    if (at >= lengths_.size()) lengths_.resize(std::max(at + 1, lengths_.size() + lengths_.size() / 2));
    lengths_[at] = std::move(lengths);
}

const DocumentLengths& FileList::lengths(long file_number) const {
    const auto at = static_cast<std::size_t>(file_number);
    return file_number >= 0 && at < lengths_.size() ? lengths_[at] : no_lengths_;
}

void FileList::clear() {
    stored_blocks_.clear();
    stored_ = 0;
    text_blocks_.clear();
    text_next_ = nullptr;
    text_left_ = 0;
    extras_.clear();
    last_ = FileEntry();
    has_last_ = false;
    std::vector<long>().swap(word_counts_);
    std::vector<DocumentLengths>().swap(lengths_);
}

GatheredLocation& DocumentBuffer::find(std::string_view word, std::uint32_t hash, int meta_number) {
    index_.reserve_one();
    const std::uint32_t key = hash ^ static_cast<std::uint32_t>(meta_number);
    const auto found = index_.probe(key, [&](std::uint32_t ref) {
        const GatheredLocation& s = staged_[ref - 1];
        return s.hash == hash && s.meta_number == meta_number && s.word == word;
    });
    if (found.ref) return staged_[found.ref - 1];
    staged_.emplace_back();
    GatheredLocation& s = staged_.back();
    s.word.assign(word);
    s.hash = hash;
    s.meta_number = meta_number;
    index_.fill(found.slot, key, static_cast<std::uint32_t>(staged_.size()));
    return s;
}

void DocumentBuffer::commit() {
    if (staged_.empty()) return;
    if (table_) {
        table_->add(staged_, file_number_);
    } else if (kept_.empty()) {
        kept_.swap(staged_);
    } else {
        kept_.insert(kept_.end(), std::make_move_iterator(staged_.begin()), std::make_move_iterator(staged_.end()));
    }
    staged_.clear();
    index_.clear();
    if (++generation_ == 0) generation_ = 1;
}

void DocumentBuffer::clear() {
    staged_.clear();
    index_.release();
    file_number_ = 0;
    if (++generation_ == 0) generation_ = 1;
}

}  // namespace fyndo
