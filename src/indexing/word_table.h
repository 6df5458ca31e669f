// indexing/word_table.h — the in-memory index of one indexing run.
// The run's parser adds word occurrences and documents; the common-word
// removal and the index writer walk the words once, in word order, after
// the last document.  Nothing is removed during a run.
#pragma once

#include "indexing/doc_properties.h"
#include "vocabulary/word_records.h"
#include "support/open_index.h"
#include "support/support.h"

#include <atomic>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

struct Settings;

// One indexed document, in indexing (= file-number) order.
struct FileEntry {
    std::string path;     // as read; the replace rules apply when it is written
    std::string title;
    long size = -1;       // bytes, -1 when the source cannot tell
    PropertyList properties;
    // What the source keeps of the document for a later update, in the
    // update record only (a crawled page's validators and links); empty
    // for a file.
    std::string source_note;
};

// The parts of a document that word positions count apart, and the part
// of an occurrence with these structure bits: the title above headings
// above emphasis above the rest.  META contents count under their own
// meta numbers instead.
enum DocumentPart : int { PART_TITLE = 0, PART_HEADING = 1, PART_EMPHASIS = 2, PART_BODY = 3 };
constexpr int PART_COUNT = 4;
inline int document_part(int structure) {
    return (structure & STRUCT_TITLE) ? PART_TITLE
           : (structure & STRUCT_HEADING) ? PART_HEADING
           : (structure & STRUCT_EMPHASIS) ? PART_EMPHASIS
                                            : PART_BODY;
}
// A word position as a gathered record keeps it: the position (the word's
// number in the document, from 0, counting every word the parser read)
// above two bits of its part.
constexpr std::uint32_t MAX_WORD_POSITION = (1u << 30) - 1;
inline std::uint32_t packed_position(std::uint32_t position, int part) {
    return (position > MAX_WORD_POSITION ? MAX_WORD_POSITION : position) << 2 | static_cast<std::uint32_t>(part);
}

// The packed positions of one gathered record: most words occur once or
// twice in a document, so the first few are held in place and only a
// longer list takes memory of its own.
class PositionList {
public:
    PositionList() = default;
    PositionList(PositionList&& other) noexcept { *this = std::move(other); }
    PositionList& operator=(PositionList&& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        heap_ = std::move(other.heap_);
        std::copy(std::begin(other.inline_), std::end(other.inline_), inline_);
        other.size_ = 0;
        other.capacity_ = INLINE;
        return *this;
    }
    PositionList(const PositionList& other) { *this = other; }
    PositionList& operator=(const PositionList& other) {
        if (this == &other) return *this;
        size_ = 0;
        capacity_ = INLINE;
        heap_.reset();
        for (std::uint32_t p : other) push_back(p);
        return *this;
    }
    void push_back(std::uint32_t packed) {
        if (size_ == capacity_) grow();
        data()[size_++] = packed;
    }
    std::uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint32_t* begin() const { return heap_ ? heap_.get() : inline_; }
    const std::uint32_t* end() const { return begin() + size_; }
    void clear() { size_ = 0; }

private:
    static constexpr std::uint32_t INLINE = 3;
    std::uint32_t* data() { return heap_ ? heap_.get() : inline_; }
    void grow() {
        const std::uint32_t capacity = capacity_ < 8 ? 8 : capacity_ * 2;
        std::unique_ptr<std::uint32_t[]> heap(new std::uint32_t[capacity]);
        std::copy(begin(), end(), heap.get());
        heap_ = std::move(heap);
        capacity_ = capacity;
    }
    std::uint32_t inline_[INLINE] = {};
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = INLINE;
    std::unique_ptr<std::uint32_t[]> heap_;
};

// The length in words of each part of one document: the parts of its text,
// then each META name's (meta number, length), by meta number.
struct DocumentLengths {
    std::uint32_t parts[PART_COUNT] = {};
    std::vector<std::pair<int, std::uint32_t>> metas;
    void count(int structure, int meta_number) {
        if (meta_number == 1)
            ++parts[document_part(structure)];
        else
            count_meta(meta_number);
    }
    void count_meta(int meta_number);
};

// Occurrences of one word in one (document, meta number), gathered while the
// document is parsed and added to the table together.
struct GatheredLocation {
    std::string word;
    std::uint32_t hash = 0;   // hash_bytes(word)
    int meta_number = 1;
    int first_weight = 0;     // weight of the occurrence that created it
    int occurrences = 0;
    int nonzero_weights = 0;  // occurrences with a nonzero weight, the first included
    int structure = 0;
    // With word positions kept: each occurrence's packed_position, in
    // document order.
    PositionList positions;
};

// Where an indexing run that keeps word positions sends each record as it
// reaches the word table.
class PositionSink {
public:
    virtual ~PositionSink() = default;
    virtual void add(const GatheredLocation& gathered, int file_number) = 0;
};

// The words of one indexing run and their locations, found through an
// open-addressing table over the entries, which keep their order of
// creation.  Nothing is removed during a run.  The table may be cut into
// shards by the words' hashes, each word in one shard: the records of a
// document can then go to the shards on several threads at once, one
// thread per shard at a time, each shard taking the documents in
// file-number order (what a word's locations are does not depend on the
// other shards).
class WordTable {
public:
    // shards: a power of two, at most MAX_SHARDS.
    explicit WordTable(int shards = 1);
    static constexpr int MAX_SHARDS = 256;
    int shards() const { return static_cast<int>(shards_.size()); }
    // The shard of the words with this hash (hash_bytes of the word).
    int shard_of(std::uint32_t hash) const { return shift_ >= 32 ? 0 : static_cast<int>(hash >> shift_); }
    // Adds the gathered occurrences of file_number exactly as if each had
    // been added on its own: the first one creates the location (or the
    // entry) with its weight; every later one with a nonzero weight adds 1
    // to the weight.
    void add(const GatheredLocation& gathered, int file_number);
    // add() for each record, in order.
    void add(const std::vector<GatheredLocation>& gathered, int file_number);
    // add() for `count` records, all of them of words of that shard, their
    // positions not sent (send_positions, on one thread); calls for
    // different shards may run at the same time.
    void add_to_shard(int shard, const GatheredLocation* gathered, std::size_t count, int file_number);
    void send_positions(const GatheredLocation* gathered, std::size_t count, int file_number);
    // Number of entries created so far (removed common words included).
    long size() const;
    // About the bytes the entries and their locations take.
    std::size_t memory() const;
    // All entries in ascending word_order; valid until the next add.
    std::vector<const WordEntry*> in_order(const CharacterSet& word_characters) const;
    void clear();
    // Every record added from now on goes to sink as well.
    void send_positions_to(PositionSink* sink) { positions_ = sink; }

private:
    struct alignas(64) Shard {
        std::deque<WordEntry> entries;
        OpenIndex<> index{1024};  // over entries
        // What its entries and locations take (written by the one thread
        // that adds, read by any).
        std::atomic<std::size_t> bytes{0};
        void add(const GatheredLocation& gathered, int file_number);
    };
    std::vector<Shard> shards_;
    int shift_ = 32;  // hash >> shift_ is the shard
    PositionSink* positions_ = nullptr;
};

// The documents of one indexing run, in indexing (= file-number) order, and
// the words counted in each.  A run holds one entry per file, so they are
// kept small: paths and titles one after another in large blocks, and
// what few files have (properties, a source's note) apart.  The file
// added last stays whole (a FileEntry) until the next is added: the parse
// that follows fills its properties, a crawl its note.
class FileList {
public:
    FileList() = default;
    FileList(FileList&&) = default;
    FileList& operator=(FileList&&) = default;

    // A file as the list holds it, valid until the list changes.
    struct File {
        std::string_view path;
        std::string_view title;
        long size;
        const PropertyList& properties;
        std::string_view source_note;
    };

    // Appends a document and returns it, whole until the next is added.
    FileEntry& add(std::string_view path, std::string_view title, long size);
    // Appends a document filled elsewhere.
    void add(FileEntry&& entry);
    long count() const { return static_cast<long>(stored_) + (has_last_ ? 1 : 0); }
    // A later count of a file number replaces an earlier one; a file number
    // never counted reads as 0.
    void set_word_count(long file_number, long words);
    long word_count(long file_number) const;
    // The part lengths of a run that keeps word positions; a file number
    // never given reads as all 0.
    void set_lengths(long file_number, DocumentLengths lengths);
    const DocumentLengths& lengths(long file_number) const;
    // The properties are not needed any more (they are written).
    void free_properties();
    void clear();

    File operator[](std::size_t index) const;
    File front() const { return (*this)[0]; }
    // The file added last (count() > 0).
    FileEntry& back() { return last_; }

    class Iterator {
    public:
        Iterator(const FileList& files, std::size_t at) : files_(&files), at_(at) {}
        File operator*() const { return (*files_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        const FileList* files_;
        std::size_t at_;
    };
    Iterator begin() const { return Iterator(*this, 0); }
    Iterator end() const { return Iterator(*this, static_cast<std::size_t>(count())); }

private:
    // A file's path and title (one after the other in a block), size, and
    // properties and note (extra: their place in extras_ + 1, 0: none).
    struct Stored {
        const char* text = nullptr;
        std::uint32_t path_size = 0, title_size = 0;
        long size = -1;
        std::uint32_t extra = 0;
    };
    struct Extra {
        PropertyList properties;
        std::string source_note;
    };
    static constexpr std::size_t STORED_PER_BLOCK = 4096;
    static constexpr std::size_t TEXT_BLOCK = 256 * 1024;
    // The file added last goes to the blocks.
    void store_last();
    char* text_room(std::size_t size);

    std::vector<std::unique_ptr<Stored[]>> stored_blocks_;
    std::size_t stored_ = 0;
    std::vector<std::unique_ptr<char[]>> text_blocks_;
    char* text_next_ = nullptr;  // in the last text block
    std::size_t text_left_ = 0;
    std::vector<Extra> extras_;
    FileEntry last_;
    bool has_last_ = false;
    std::vector<long> word_counts_;  // by file number (positive)
    std::vector<DocumentLengths> lengths_;  // by file number, when kept
    DocumentLengths no_lengths_;            // what a file never given reads as
    PropertyList no_properties_;
};

// The occurrences of the document being parsed, gathered per (word, meta
// number) before they reach the word table together, once per location:
// the table is large and mostly out of cache, while a document's own words
// are few and stay in cache.  The table reads exactly as if every
// occurrence had been added on its own (see WordTable::add).  A parser
// that meets the same word again can keep the StagedWord of its gathered
// record and add to it without another look-up; the reference stays good
// until the gathered occurrences go to the table (commit, or an occurrence
// of another file number).
struct StagedWord {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;  // 0: refers to nothing
};

class DocumentBuffer {
public:
    explicit DocumentBuffer(WordTable& table) : table_(&table) {}
    // A buffer that keeps the records it commits, for take_kept(): a
    // document parsed apart from the run's table.
    DocumentBuffer() = default;
    // Records one occurrence (copies the word when a new record is made),
    // at the current word position.
    void add_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
        GatheredLocation& s = stage(word, hash_bytes(word), file_number, meta_number);
        record(s, 1, weight != 0 ? 1 : 0, weight, structure);
        if (keep_positions_) s.positions.push_back(packed_position(position_, document_part(structure)));
    }
    // Word positions: with keep, each occurrence keeps its position, which
    // counts every word the parser reads (word_passed after each, accepted
    // or not), and the document's part lengths are counted.
    void keep_positions(bool keep) { keep_positions_ = keep; }
    bool keeps_positions() const { return keep_positions_; }
    void start_positions() {
        position_ = 0;
        lengths_ = DocumentLengths();
    }
    void word_passed(int structure, int meta_number) {
        if (!keep_positions_) return;
        ++position_;
        lengths_.count(structure, meta_number);
    }
    // The position of an occurrence counted in a staged record without
    // add_occurrence; false when the reference is no longer good.
    bool add_staged_position(StagedWord staged_word, int structure) {
        if (!keep_positions_) return true;
        if (staged_word.generation != generation_) return false;
        staged_[staged_word.index].positions.push_back(packed_position(position_, document_part(structure)));
        return true;
    }
    DocumentLengths take_lengths() { return std::move(lengths_); }
    // The gathered record of (word, meta number) in file_number, created
    // when there is none; hash is hash_bytes(word).  The records of another
    // file number go to the table first.
    StagedWord stage_word(std::string_view word, std::uint32_t hash, int file_number, int meta_number) {
        const GatheredLocation& s = stage(word, hash, file_number, meta_number);
        return StagedWord{static_cast<std::uint32_t>(&s - staged_.data()), generation_};
    }
    // Records `count` occurrences in the gathered record, `nonzero` of them
    // with a nonzero weight, the OR of their structures, and `first_weight`,
    // the weight of the first of them, used when the record had none yet;
    // false, recording nothing, when the reference is no longer good.
    bool add_staged_occurrences(StagedWord staged_word, int count, int nonzero, int first_weight, int structure) {
        if (staged_word.generation != generation_) return false;
        record(staged_[staged_word.index], count, nonzero, first_weight, structure);
        return true;
    }
    // Hands the gathered records to the table, in their order of creation.
    void commit();
    // Drops the gathered records.
    void clear();
    // The records committed since the last call, in their order of
    // creation, when the buffer has no table.
    std::vector<GatheredLocation> take_kept() { return std::move(kept_); }

private:
    GatheredLocation& find(std::string_view word, std::uint32_t hash, int meta_number);
    GatheredLocation& stage(std::string_view word, std::uint32_t hash, int file_number, int meta_number) {
        if (file_number != file_number_) {
            commit();
            file_number_ = file_number;
        }
        return find(word, hash, meta_number);
    }
    static void record(GatheredLocation& s, int count, int nonzero, int first_weight, int structure) {
        if (s.occurrences == 0) s.first_weight = first_weight;
        s.occurrences += count;
        s.nonzero_weights += nonzero;
        s.structure |= structure;
    }

    WordTable* table_ = nullptr;
    std::vector<GatheredLocation> kept_;    // committed, when there is no table
    std::vector<GatheredLocation> staged_;  // in order of creation
    OpenIndex<true> index_{4096};           // over staged_, by hash ^ meta number
    int file_number_ = 0;
    std::uint32_t generation_ = 1;          // changes whenever the records go
    bool keep_positions_ = false;
    std::uint32_t position_ = 0;            // of the next word read
    DocumentLengths lengths_;               // of the document being parsed
};

inline long FileList::word_count(long file_number) const {
    const auto at = static_cast<std::size_t>(file_number);
    return file_number >= 0 && at < word_counts_.size() ? word_counts_[at] : 0;
}

}  // namespace fyndo
