// indexing/word_table.h — the in-memory index of one indexing run.
// The run's parser adds word occurrences and documents; the common-word
// removal and the index writer walk the words once, in word order, after
// the last document.  Nothing is removed during a run.
#pragma once

#include "indexing/doc_properties.h"
#include "vocabulary/word_records.h"
#include "support/open_index.h"
#include "support/support.h"

#include <cstdint>
#include <deque>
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
    // add() for `count` records, all of them of words of that shard; calls
    // for different shards may run at the same time.
    void add_to_shard(int shard, const GatheredLocation* gathered, std::size_t count, int file_number);
    // Number of entries created so far (removed common words included).
    long size() const;
    // All entries in ascending word_order; valid until the next add.
    std::vector<const WordEntry*> in_order(const CharacterSet& word_characters) const;
    void clear();

private:
    struct alignas(64) Shard {
        std::deque<WordEntry> entries;
        OpenIndex<> index{1024};  // over entries
        void add(const GatheredLocation& gathered, int file_number);
    };
    std::vector<Shard> shards_;
    int shift_ = 32;  // hash >> shift_ is the shard
};

// The documents of one indexing run, in indexing (= file-number) order, and
// the words counted in each.
class FileList {
public:
    // Appends a document and returns it (the reference stays valid).
    FileEntry& add(std::string_view path, std::string_view title, long size);
    // Appends a document filled elsewhere.
    void add(FileEntry&& entry) { files_.push_back(std::move(entry)); }
    long count() const { return static_cast<long>(files_.size()); }
    // A later count of a file number replaces an earlier one; a file number
    // never counted reads as 0.
    void set_word_count(long file_number, long words);
    long word_count(long file_number) const;
    void clear();

    FileEntry& operator[](std::size_t index) { return files_[index]; }
    const FileEntry& operator[](std::size_t index) const { return files_[index]; }
    FileEntry& front() { return files_.front(); }
    FileEntry& back() { return files_.back(); }
    std::deque<FileEntry>::iterator begin() { return files_.begin(); }
    std::deque<FileEntry>::iterator end() { return files_.end(); }
    std::deque<FileEntry>::const_iterator begin() const { return files_.begin(); }
    std::deque<FileEntry>::const_iterator end() const { return files_.end(); }

private:
    std::deque<FileEntry> files_;
    std::vector<long> word_counts_;  // by file number (positive)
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
    // Records one occurrence (copies the word when a new record is made).
    void add_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
        record(stage(word, hash_bytes(word), file_number, meta_number), 1, weight != 0 ? 1 : 0, weight,
               structure);
    }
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
};

inline long FileList::word_count(long file_number) const {
    const auto at = static_cast<std::size_t>(file_number);
    return file_number >= 0 && at < word_counts_.size() ? word_counts_[at] : 0;
}

}  // namespace fyndo
