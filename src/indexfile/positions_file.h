// indexfile/positions_file.h — the word positions file beside an index
// (WordPositions yes): for every word and file, its occurrences in each
// part of the document and its positions; for every file, the length in
// words of each part.  The search ranks and finds phrases with it.
//
// Layout, byte for byte.  Numbers are LEB128 ("varint": seven bits a byte,
// low groups first, the high bit set on every byte but the last) unless
// given as u32/u64 (little-endian, fixed width).
//
//   line 1   "fyndo word positions 1\n"
//   line 2   the run's stamp, 16 lower-case hex digits, "\n"; the index
//            file's header carries the same on its "# Word positions: " line
//   data     from the end of line 2 to the checksum table, read in blocks
//            of BLOCK_SIZE bytes (the last may be shorter):
//     word entries, back to back, words in ascending unsigned byte order:
//       the word's bytes, one 0 byte,
//       varint L (locations), varint C (bytes of the counts), varint P
//       (bytes of the positions),
//       counts, L records: varint file number minus the previous record's
//         (the first's minus 0; records ascend by file number, then meta
//         number), varint meta number, varint part mask (bit p set when
//         part p, PART_TITLE.. PART_BODY, holds occurrences), a varint
//         count for each set bit from bit 0 up, varint bytes of this
//         record's positions;
//       positions, for each record in turn: the first position, then each
//         next one minus the one before (at least 1).  A position counts
//         every word the parser read in the document, from 0.
//     file table, at the trailer's file offset: for each file in file
//       order, four varint part lengths (title, headings, emphasis, rest),
//       varint M, then M pairs varint meta number, varint length; cut in
//       groups of FILE_GROUP files;
//     directory, at the trailer's directory offset: four varint part
//       totals over all files, varint count of META totals and as many
//       pairs varint meta number, varint total; varint group count and the
//       offset of each group from the file table's start (varint,
//       ascending, as differences); varint count of word marks and for
//       each: varint word length, the word, varint offset of its entry
//       minus the previous mark's (the first from the data start).  A mark
//       is written for the first entry and for every entry that starts
//       DIRECTORY_STEP bytes or more after the previous mark.
//   checksums  u32 CRC-32 of each block of the data, in order
//   trailer    72 bytes: "FYNDOPOS", u64 data start, u64 file table
//              offset, u64 directory offset, u64 checksum table offset, u64
//              file count, u64 word count, u64 BLOCK_SIZE, u32 CRC-32 of the
//              64 bytes before it, u32 0.
//
// Offsets are from the file's start.  Readers read with bounded, positioned
// reads, check each block's checksum before they use a byte of it, and
// refuse the file at the first damage, naming the byte.
#pragma once

#include "indexing/word_positions.h"
#include "indexing/word_table.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fyndo {

constexpr char POSITIONS_SUFFIX[] = ".positions";


// A stamp for the positions file of a new index: 16 hex digits that tell
// one run from another.
std::string new_positions_stamp();
constexpr char POSITIONS_FIRST_LINE[] = "fyndo word positions 1";
constexpr std::uint64_t POSITIONS_BLOCK_SIZE = 16384;
constexpr std::uint64_t POSITIONS_FILE_GROUP = 64;
constexpr std::uint64_t POSITIONS_DIRECTORY_STEP = 32768;
constexpr std::size_t POSITIONS_TRAILER_SIZE = 72;

// Writes a positions file to an open stream, in one pass: the words in
// ascending byte order, each with its records, then the files.
class PositionsWriter {
public:
    PositionsWriter(std::FILE* out, const std::string& stamp);
    // The records of one word, in file order.
    void add_word(std::string_view word, const std::vector<EncodedRecord>& records);
    void add_word(std::string_view word, const std::vector<PositionRecord>& records);
    // The part lengths of each file, in file order, then the directory,
    // the checksums and the trailer.
    void finish(const std::vector<DocumentLengths>& files);
    std::uint64_t words() const { return word_count_; }

private:
    void put(std::string_view bytes);

    std::FILE* out_;
    std::uint64_t data_start_ = 0;
    std::uint64_t offset_ = 0;       // of the next byte written
    std::uint64_t word_count_ = 0;
    std::uint64_t last_mark_ = 0;
    bool marked_ = false;
    std::string marks_;              // the directory's word marks, encoded
    std::uint64_t mark_count_ = 0;
    std::uint64_t mark_previous_ = 0;
    std::vector<std::uint32_t> checksums_;
    std::uint32_t block_crc_ = 0;
    std::uint64_t block_fill_ = 0;
    std::string entry_;                       // scratch
    std::vector<char> counts_, positions_;    // scratch, grown only
};

// The counts of one word in one file, as the ranking reads them; where its
// positions lie in the word's entry.
struct WordCounts {
    long file_number = 0;
    int meta_number = 1;
    std::uint32_t counts[PART_COUNT] = {};
    std::uint64_t positions_at = 0;     // offset in the file
    std::uint32_t positions_size = 0;   // bytes
};

// A positions file open for reading.  Every read checks the checksums of
// the blocks it touches; the first damage makes every later call fail, and
// damage() says where.
class PositionsFile {
public:
    PositionsFile() = default;
    ~PositionsFile();
    PositionsFile(const PositionsFile&) = delete;
    PositionsFile& operator=(const PositionsFile&) = delete;

    enum class Open { ok, missing, other_run, damaged };
    // Opens the file and checks that it carries `stamp`.
    Open open(const std::string& path, const std::string& stamp);
    const std::string& path() const { return path_; }
    // Where the file was found damaged: a message part such as "at byte
    // 1234"; empty while it is sound.
    const std::string& damage() const { return damage_; }
    // Notes damage found by a reader of this file's bytes, at `at`.
    void note_damage(std::uint64_t at) { fail(at); }

    long file_count() const { return static_cast<long>(file_count_); }
    std::uint64_t word_count() const { return word_count_; }
    // The average length of a part over all files (meta_number 1: the part
    // of the text; else the META name's, part ignored).
    double average_length(int part, int meta_number) const;
    // The counts of a word's records with the meta number, ascending by file
    // number; false on damage (an absent word gives true and nothing).
    bool find(const std::string& word, int meta_number, std::vector<WordCounts>& found);
    // The positions of one record.
    bool positions(const WordCounts& counts, std::vector<std::uint32_t>& out);
    // The encoded positions of one record (see EncodedRecord): a view of
    // what was read ahead, or of `scratch`.  The bytes are checked as the
    // positions are decoded (decode_position_list and the like).
    bool position_bytes(const WordCounts& counts, std::string& scratch, std::string_view& bytes);
    // Reads the positions of these records (of one word) with one read
    // when `wanted` of them will be asked for and that costs less than a
    // read each; later positions() calls take them from memory.
    bool read_ahead(const std::vector<WordCounts>& counts, std::size_t wanted);
    // The entry at `at` (start from first_entry()), read whole; `at` moves
    // to the next.  False at the end (damage() empty) or on damage.
    std::uint64_t first_entry() const { return data_start_; }
    bool next_word(std::uint64_t& at, std::string& word, std::vector<PositionRecord>& records);
    // Walks every word entry in order, for the dump and the merge: take(word,
    // records); false on damage.
    bool each_word(const std::function<bool(const std::string&, std::vector<PositionRecord>&)>& take);
    // All lengths of one file.
    bool file_lengths(long file_number, DocumentLengths& lengths);
    // The four part lengths of one file (title, headings, emphasis, the
    // rest), without a copy; null on damage.
    const std::uint32_t* part_lengths(long file_number);
    // The length of a META name's words in one file (0 on damage).
    std::uint32_t meta_length(long file_number, int meta_number);

private:
    bool read(std::uint64_t at, std::uint64_t size, std::string& out);
    bool read_checked(std::uint64_t at, std::uint64_t size, std::string& out);
    bool fail(std::uint64_t at);
    bool load_group(std::uint64_t group);
    bool decode_group(std::uint64_t group, std::string_view bytes, std::uint64_t start);
    bool read_entry_head(std::uint64_t at, std::string& word, std::uint64_t& locations, std::uint64_t& counts_size,
                         std::uint64_t& positions_size, std::uint64_t& body_at);

    int fd_ = -1;
    std::string path_;
    std::string damage_;
    std::uint64_t size_ = 0, data_start_ = 0, files_at_ = 0, directory_at_ = 0, checksums_at_ = 0;
    std::uint64_t file_count_ = 0, word_count_ = 0;
    std::vector<std::uint32_t> checksums_;
    std::vector<bool> checked_;
    std::uint64_t totals_[PART_COUNT] = {};
    std::vector<std::pair<int, std::uint64_t>> meta_totals_;
    std::vector<std::uint64_t> groups_;  // offsets of the file groups
    // The directory's marks: their words back to back, where each begins
    // (and one more start, the end), and where their entries begin.
    std::string mark_bytes_;
    std::vector<std::uint32_t> mark_starts_;
    std::vector<std::uint64_t> mark_offsets_;
    std::string_view mark_word(std::size_t m) const {
        return std::string_view(mark_bytes_).substr(mark_starts_[m], mark_starts_[m + 1] - mark_starts_[m]);
    }
    std::string block_bytes_;  // scratch of read()
    std::string window_;       // checked bytes from window_at_ on
    std::uint64_t window_at_ = 0;
    std::vector<std::pair<std::uint64_t, std::string>> read_ahead_;  // (offset, bytes), newest last
    std::vector<std::array<std::uint32_t, PART_COUNT>> parts_;  // by file index, as groups are read
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> meta_spans_;  // in metas_
    std::vector<std::pair<int, std::uint32_t>> metas_;
    std::vector<bool> group_loaded_;
    std::size_t groups_read_ = 0;
    std::uint32_t no_parts_[PART_COUNT] = {};
};

// The readable dump of a positions file, after the index's (-D): a line
// "# Word positions: PATH, N files, N words", one line per word (the word,
// a colon, then per record " file meta title headings emphasis rest (p
// p ...)"), the line "# Lengths:" and one line per file ("file: title
// headings emphasis rest", then " meta=length" for each META name).
// Returns the damage met ("at byte N"), empty for a sound file.
std::string dump_positions(PositionsFile& file, std::FILE* out);

}  // namespace fyndo
