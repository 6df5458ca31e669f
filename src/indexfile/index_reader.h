// indexfile/index_reader.h — reading the small per-index tables back from
// one open index file: section offsets, stop words, file offsets, meta
// names, the file count and single file records; and the reader of a word
// entry's word that every scan of the word section shares.  The word
// section itself is never loaded.  Every read stays inside the file
// whatever its bytes say.
//
// A program that searches the same files again and again (fyndo-web) keeps
// what a reader loads of each version of a file in a KeptTables, shared
// read-only by the readers of its later searches: a reader given kept
// tables answers every call as a fresh reader of that version would.
#pragma once

#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_mode.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

class KeptTables;
class StopWords;

// The tables of one index file.  A reader reads through the file it is
// given (which must outlive it) and holds nothing of any other file, so a
// search, a dump and each input of a merge each have their own.
class IndexReader {
public:
    explicit IndexReader(IndexFile& file) : file_(file) {}
    // A reader that takes what it loads from `kept`, the tables of the
    // version `file` is (null: a fresh reader).
    IndexReader(IndexFile& file, std::shared_ptr<const KeptTables> kept);
    ~IndexReader();
    IndexReader(const IndexReader&) = delete;
    IndexReader& operator=(const IndexReader&) = delete;

    IndexFile& file() { return file_; }

    // What the header says, as is_index_file, read_stemming_flag,
    // read_index_mode and read_positions_stamp read it (the file is left at
    // its start).
    bool is_index_file();
    int stemming_flag();
    IndexMode mode();
    std::string positions_stamp();
    // Hands over the header after the format line in the pieces a search
    // answer reports: each "#" line whole, of any length, as pieces of at
    // most 1999 bytes; leaves the file at its start.
    void copy_header(const std::function<void(const std::string& piece)>& take);

    // Sets all 135 offsets to 0, then reads the offsets line: header lines
    // (beginning with "#", whole lines of any length) are skipped, then up to
    // 135 numbers of at most 16 digits each, up to the first non-digit.
    void load_offsets();
    const SectionOffsets& offsets() const { return offsets_; }
    long offset(int entry) const { return offsets_[static_cast<std::size_t>(entry)]; }
    // Position just after the offsets line as read (0 when there is none).
    long offsets_line_end() const { return offsets_line_end_; }
    // The offsets as loaded describe a whole index file of this size:
    // entries 132 <= 133 <= 134 <= 131 inside the file, and every group
    // entry 0 to 130 either 0 or inside the word section.
    bool sections_sound() const;
    // End of the word section as loaded: entry 132 when it lies inside the
    // file, else the file's size.
    long word_section_end() const;

    // Adds the words of the stop-word line (entry 132) to `into`: every run
    // of bytes that white space other than the newline ends.
    void load_stop_words(StopWords& into);

    // Reads the file-offsets line (entry 134), replacing what was loaded.
    void load_file_offsets();
    // Every loaded file offset lies inside the file-record section, and
    // there is one for each of file_count records.
    bool file_offsets_sound(long file_count) const;
    // Every loaded file offset lies inside the file-record section (what a
    // search checks before it reads records through them, without counting
    // the records).
    bool file_offsets_inside_records() const;
    long file_offset_count() const { return static_cast<long>(file_offsets_->size()); }
    // The k-th loaded file offset, 0 outside them.
    long file_offset(long k) const;
    // Where the record of a file number lies, 0 when no loaded offset is its.
    long record_offset(long file_number) const;

    // Reads the meta-name line (entry 131) into this file's own numbering
    // (k-th name -> k + 2) and hands every name it declares to `declare`,
    // folded to lower case: a name of kind 0 as a meta name, of kind 1 as a
    // property, of kind 2 as both (meta name first).  Tokens of other kinds
    // and empty names hold a place in the numbering and declare nothing.
    using DeclareMetaName = std::function<void(const std::string& name, bool is_property)>;
    void load_meta_names(const DeclareMetaName& declare);
    // This file's own number for a (lower-case) meta name, 0 when its
    // meta-name line does not hold the name.
    int file_meta_number(const std::string& name) const;

    // The number of file records from entry 133 up to entry 134 (reloads
    // the section offsets).
    long count_files();
    // The file's record line (newline kept, at most 1999 bytes); *after
    // receives the position just after it when given.  A file number that
    // the loaded file-offsets line does not cover gives an empty line (and
    // *after = -1).
    std::string file_record(long file_number, long* after);

    // Where a scan of the word section for `word` may begin instead of
    // `group_start`, the start of the group of its first byte: an entry
    // that such a scan reaches, whose word is not greater than `word`, all
    // those before it smaller.  A fresh reader says group_start; kept
    // tables learn the entries of a group on its first scan.
    long scan_start(const std::string& word, long group_start);

private:
    // The loaded offsets are the kept ones: the tables they lead to are
    // the kept ones too.
    bool offsets_kept() const;

    IndexFile& file_;
    std::shared_ptr<const KeptTables> kept_;
    SectionOffsets offsets_{};
    long offsets_line_end_ = 0;
    std::vector<long> own_file_offsets_;
    const std::vector<long>* file_offsets_ = &own_file_offsets_;  // own_file_offsets_ or the kept ones
    std::vector<std::string> meta_names_;  // by number - 2
};

// The tables one version of an index file gives its reader, read once:
// the header, the offsets line, the stop words, the meta names, the file
// offsets, and the entries of each group of the word section where a scan
// may begin (learnt as groups are scanned).  Shared read-only by the
// readers of every search of that version; safe from several threads.
class KeptTables {
public:
    // Reads the tables from the start of `file` (left at its start).
    explicit KeptTables(IndexFile& file);
    KeptTables(const KeptTables&) = delete;
    KeptTables& operator=(const KeptTables&) = delete;
    const FileVersion& version() const { return version_; }

private:
    friend class IndexReader;
    struct GroupEntries;
    // The entries of the group starting at group_start where a scan may
    // begin, read through `file` (of this version) when not yet known.
    std::shared_ptr<const GroupEntries> group_entries(IndexFile& file, long group_start, long end) const;

    FileVersion version_;
    bool index_file_ = false;
    int stemming_flag_ = 0;
    IndexMode mode_;
    std::string positions_stamp_;
    std::vector<std::string> header_pieces_;
    SectionOffsets offsets_{};
    long offsets_line_end_ = 0;
    std::vector<std::string> stop_words_;
    std::vector<MetaNameToken> meta_tokens_;
    std::vector<long> file_offsets_;
    bool file_offsets_inside_records_ = false;
    mutable std::mutex groups_mutex_;
    mutable std::map<long, std::shared_ptr<const GroupEntries>> groups_;  // by group start
};

// The kept tables of the index files a program searched, by name, each
// while its file stays the version it was read from.  Safe from several
// threads.
class KeptIndexes {
public:
    // The kept tables of the version `file` (just opened, under its name)
    // is; read from it when the kept ones, if any, are of another version.
    std::shared_ptr<const KeptTables> tables_of(IndexFile& file);
    // How often tables were read from a file so far.
    std::size_t reads() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const KeptTables>> kept_;
    std::size_t reads_ = 0;
};

// The path of a record line: the text before its first double quote less
// the one byte in front of the quote; a line without a double quote is the
// path as a whole (less its newline).
std::string record_line_path(std::string_view line);

// Reads a word entry's word up to its colon, leaving the file after the
// colon.  False when a 0 byte, the end of the file or `end` comes first.
bool read_entry_word(IndexFile& file, long end, std::string& word);

}  // namespace fyndo
