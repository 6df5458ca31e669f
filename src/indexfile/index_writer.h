// indexfile/index_writer.h — one index file being written: its output, the
// positions of its sections and word groups, and the positions of its file
// records, all its own, so that writers of different files never meet.
#pragma once

#include "indexfile/index_format.h"
#include "indexfile/index_mode.h"
#include "indexfile/index_output.h"
#include "support/byte_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

class MetaNameTable;
struct Settings;
struct Location;
struct WordEntry;
class FileList;
class StopWords;
class RunListener;

// Word entries encoded apart from the file, byte for byte as the word
// section holds them, so that pieces of the section can be made on several
// threads at once and written in word order (IndexWriter::write_encoded).
struct EncodedWords {
    ByteBuffer bytes;
    // Where a word group's entries begin among the bytes: (group, offset),
    // once per run of entries of one group.
    std::vector<std::pair<int, std::size_t>> group_starts;
    long refused = 0;         // words left out: they hold a colon or a 0 byte
    std::string diagnostics;  // the lines verbosity 4 prints for these words
    int last_group = -2;      // of the last entry encoded
    void clear();
};

// The section writers write at the stream's current position, record their
// own start in offsets(), and leave the stream after what they wrote; the
// sections come in the order the index file has them (index_format.h).
// The header, the ranks, the diagnostics and the stored paths follow the
// settings given, which must outlive the writer.
class IndexWriter {
public:
    // Opens `name` as an IndexOutput; `label` names the kind of file in
    // failure messages ("index file", "merged index file").
    IndexWriter(const Settings& settings, const std::string& name, const char* label = "index file");
    // Writes into a stream the caller owns and closes; such a writer has
    // nothing to commit.  What it tells goes to `listener`, when given.
    IndexWriter(const Settings& settings, std::FILE* stream, RunListener* listener = nullptr)
        : settings_(settings), out_(stream), listener_(listener) {}
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // The warnings about pieces mended or left out and the verbosity-4
    // lines go to `listener` (without one they are not said).
    void report_to(RunListener& listener) { listener_ = &listener; }

    std::FILE* stream() const { return out_; }
    const SectionOffsets& offsets() const { return offsets_; }

    // `stemmed` is the header's stemming flag; the mode's lines follow it.
    void write_header(const std::string& index_file_name, long word_count, long file_count, bool merged,
                      bool stemmed, const IndexMode& mode = IndexMode{});
    // The offsets line as it stands (zeros at first); commit() rewrites it.
    void write_offsets_line();
    // The word section is written by encode_word and write_encoded, a word
    // at a time in word order (write_words, run_index.h), or by
    // write_word_entry; end_word_section() ends it.
    void end_word_section();
    // Writes one word entry: the word, a colon, the locations in the order
    // given and a 0 byte.  The first entry of a word group records its start.
    void write_word_entry(std::string_view word, const std::vector<StoredLocation>& locations);
    // The entry of a word that is not a stop word, ranked with the words
    // counted per file of files, added to `out`.  It only reads the
    // writer's settings, the stop words and the files, so several threads
    // may encode at once.
    void encode_word(const WordEntry& entry, const StopWords& stop_words, const FileList& files,
                     EncodedWords& out) const;
    // Adds an entry as an index of the same form (entry_form()) wrote it,
    // for a word whose locations are the same: what encode_word would add.
    static void copy_entry(std::string_view word, std::string_view entry, EncodedWords& out);
    // The numbers of these locations in the entry of a word of that spread
    // (what encode_word puts between the colon and the 0 byte), added to
    // `out`: for an entry made in parts, mostly of the bytes of an entry of
    // the same form and spread (an update's).  The locations are not said,
    // as they are at verbosity 4 (copies_entries).
    void encode_locations(const Location* begin, const Location* end, std::int32_t spread, const FileList& files,
                          ByteBuffer& out) const;
    // What the entries are made with beyond the words' settings: an index
    // of another form ranks the same locations otherwise.
    std::string entry_form() const;
    // Whether entries may be copied at all (not when every location is
    // said, at verbosity 4).
    bool copies_entries() const;
    // The stream's position.
    long position() const { return std::ftell(out_); }
    // Writes encoded entries at the stream's position, as if each had been
    // written there: word groups that begin among them record their start,
    // the words left out are counted for end_word_section, and the
    // diagnostic lines go to the listener.
    void write_encoded(const EncodedWords& words);
    // The writing to disk of what write_encoded writes is begun by the
    // caller (start_writeback, index_output.h), not here.
    void write_back_apart() { writes_back_ = false; }
    void write_stop_word_section(const StopWords& stop_words);
    // Writes the records of files (the properties are freed once written).
    void write_file_section(FileList& files);
    // For a caller that writes the file records itself: the section starts
    // here, and each record is announced before it is written.
    void begin_file_records();
    void note_file_record() { file_offsets_.push_back(std::ftell(out_)); }
    void write_file_offsets_section();
    void write_meta_name_section(const MetaNameTable& meta_names);

    // Ends the run through fatal_error when a write has failed.
    void check() const { check_index_output(output_); }
    // Rewrites the offsets line with the recorded positions and moves the
    // file into place (index_output.h).
    void commit() { commit_index_output(output_, offsets_position_, offsets_); }

private:
    const Settings& settings_;
    IndexOutput output_;
    std::FILE* out_ = nullptr;
    SectionOffsets offsets_{};
    long offsets_position_ = 0;
    std::vector<long> file_offsets_;  // by file position: where its record starts
    RunListener* listener_ = nullptr;
    // A location's numbers in an entry of a word of that spread.
    StoredLocation stored(const Location& location, std::int32_t spread, const FileList& files) const;
    long refused_words_ = 0;
    long written_back_ = 0;  // start_writeback's mark
    bool writes_back_ = true;
    EncodedWords scratch_;  // of the word being written
    // The occurrence term of a location's rank for the usual small counts.
    struct OccurrenceTerms {
        OccurrenceTerms();
        std::array<double, 256> terms;
    } occurrence_terms_;
};

}  // namespace fyndo
