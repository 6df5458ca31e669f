// indexfile/update_record.h — the update record: what an update run (-u)
// keeps of the index it replaces, its format, writer and reader.
//
// An index file holds ranks, which fold in how many files hold each word;
// a file's own counts cannot be read back from them.  So a -u run writes,
// beside the index, its update record: the run's start, a digest of the
// settings that shape words and records, and every file's entry (path,
// title, size, properties, words counted) with its locations as the run's
// word table held them (occurrences, weight, structure, meta number, and
// whether a weight-0 occurrence made the location).  The next -u run walks
// the tree as a full run does; a file it finds unchanged takes its new file
// number in its turn without being read, and its locations join those of
// the files read again when the words are written, word by word, so the
// index is that of a full run.
#pragma once

#include "indexing/word_pieces.h"
#include "indexing/word_table.h"
#include "support/byte_buffer.h"
#include "support/open_index.h"
#include "support/varint.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

struct Settings;

// The update record of an index file is this file beside it.
constexpr char UPDATE_RECORD_SUFFIX[] = ".update";

// The settings that shape a run's words and records, as 16 hex digits.
std::string word_settings_digest(const Settings& settings);

// The stamp an index's header carries ("# Update base: <text>"), tying
// it to its record: "<start> <digest> <id>".
struct UpdateStamp {
    long long start = 0;  // seconds since the epoch when the run began
    std::string digest;   // word_settings_digest of the run
    std::string id;       // the same in the record; tells a stale record
    std::string text() const;
    // False when the text is not such a stamp.
    static bool parse(const std::string& text, UpdateStamp& stamp);
};

// Record words encoded apart from the file (on any thread), in the
// record's chunks: a new chunk begins after about PIECE_LOCATIONS
// locations.
// Each chunk notes where its words' entries are among the index bytes
// encoded with them, and their size.
struct EncodedRecordWords {
    struct Chunk {
        unsigned long long words = 0;
        std::size_t locations = 0;
        std::size_t index_at = 0, index_size = 0;
        ByteBuffer bytes;
        std::uint32_t crc = 0;  // of the bytes, once sealed
        bool sealed = false;
    };
    std::vector<Chunk> chunks;  // a chunk of no words (kept for its storage) is none
    // Empties them, keeping the first chunk's storage for the next words.
    void clear();
    // Makes each chunk's CRC here (on the thread that encoded them), so that
    // writing only joins it with the CRC of the chunk's numbers.
    void seal();
    // The chunk a word goes to, counted in it.
    Chunk& chunk_for(std::size_t index_at, std::size_t index_size, std::size_t location_count);
};

// Writes the record of a run: its stamp, its files, then its whole word
// table (words later removed as too common included), in word order, in
// chunks that the next run reads apart.
class UpdateRecordWriter {
public:
    // `entry_form` tells what the index's entries were made with beyond
    // the words' settings (how ranks are made): a later update copies
    // entries only from an index of its own form.
    UpdateRecordWriter(std::FILE* out, const UpdateStamp& stamp, const FileList& files,
                       const std::string& entry_form);
    ~UpdateRecordWriter();
    UpdateRecordWriter(const UpdateRecordWriter&) = delete;
    UpdateRecordWriter& operator=(const UpdateRecordWriter&) = delete;
    // Begins the words: how many follow.
    void begin_words(unsigned long long count);
    // Adds the word to `out`; touches nothing else.  Its index entry is
    // `index_size` bytes at `index_at` among the index bytes encoded with
    // `out` (0 bytes: the index has none).
    static void encode_word(const WordEntry& entry, std::size_t index_at, std::size_t index_size,
                            EncodedRecordWords& out);
    // Adds a word's bytes as a record read them (KeptWord::record_bytes),
    // when it is the same word with the same locations and index entry.
    static void copy_word(std::string_view bytes, std::size_t location_count, std::size_t index_at,
                          std::size_t index_size, EncodedRecordWords& out);
    // Adds a word whose locations' bytes are made already
    // (`location_bytes`, put_location's, from one position to the next).
    static void add_word(std::string_view word, std::string_view location_bytes, std::size_t location_count,
                         std::size_t index_at, std::size_t index_size, EncodedRecordWords& out);
    // The bytes of a location whose word's location before it is at file
    // position `previous` (0 for the first); `at` has room for
    // LOCATION_ROOM bytes.  Returns the end.
    static constexpr std::size_t LOCATION_ROOM = 4 * MAX_VARINT_BYTES;
    static char* put_location(char* at, const Location& location, long long previous);
    // The bytes of a step from file position `previous` to `position`.
    static char* put_step(char* at, long long previous, long long position);
    // Writes the chunks of encoded words, after those written before; the
    // index bytes encoded with them begin at `index_at` in the index file.
    void write(const EncodedRecordWords& words, long index_at);
    // The end line; nothing is written after it.
    void finish();

private:
    class Buffer;
    std::FILE* out_;
    long written_back_ = 0;  // start_writeback's mark
    std::unique_ptr<Buffer> buffer_;
};

// The record of the run that wrote an index.  Its files are read at once,
// and where each chunk of its words lies; the words, which may be large,
// stay in the file, and a chunk is read (and checked) whenever it is
// walked, each file a kept one is known by its new number by then.
class UpdateRecord {
public:
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    UpdateRecord();
    ~UpdateRecord();
    UpdateRecord(const UpdateRecord&) = delete;
    UpdateRecord& operator=(const UpdateRecord&) = delete;

    // Reads the record's files and where its chunks lie; throws Error
    // naming `name` when they are damaged.  The record's stamp is read into
    // `stamp`.  earlier_form, with nothing read, for a record of a form an
    // earlier version wrote; unsound when the CRC of its files or of its
    // count of words is wrong (nothing of it is used).  The record keeps
    // the file open: its words are checked (their order by
    // `word_characters` and each chunk's CRC included) whenever they are
    // walked; damage found among the chunks now is thrown by check_words().
    enum class Outcome { read, earlier_form, unsound };
    Outcome read(File in, const std::string& name, const CharacterSet& word_characters, UpdateStamp& stamp);
    // True when `in` begins as a record of a form an earlier version wrote
    // (nothing else of it is read).
    static bool of_earlier_form(std::FILE* in);
    // What the index's entries were made with (UpdateRecordWriter).
    const std::string& entry_form() const { return entry_form_; }
    // Opens the index written with the record, whose entries the walks
    // then offer for copying (KeptWord::index_entry); false when it does
    // not open.
    bool copy_from(const std::string& index_file);
    // Once the words are walked for the last time: the system may forget
    // the pages it holds of the record and that index, which the files
    // written in their place replace (else their pages are freed when the
    // last of them is closed, at the run's end).  May run on a thread of
    // its own.
    void forget_cached_pages() const;

    struct OldFile {
        FileEntry entry;
        long word_count = 0;
        bool taken = false;
        bool shadowed = false;  // its path recorded before it: never found
    };
    // The file recorded under this path, or null; null as well once a file
    // of this run has taken it (note_taken).
    OldFile* find(const std::string& path);
    // The file's locations stand in the run under this number.
    void keep(const OldFile& file, int file_number);
    long file_count() const { return static_cast<long>(files_.size()); }
    // The number a recorded file (by position) takes in the run; 0 when it
    // is not kept.
    int new_number(long position) const { return new_numbers_[static_cast<std::size_t>(position)]; }
    // The file recorded at this position (0 to file_count() - 1).
    OldFile& file_at(long position) { return files_[static_cast<std::size_t>(position)]; }
    long taken_count() const { return taken_; }
    void note_taken(OldFile& file);

    // Throws Error when read() found the chunks damaged.
    void check_words() const;
    std::size_t chunk_count() const { return chunks_.size(); }
    // The first word of a chunk.
    const std::string& chunk_first_word(std::size_t chunk) const { return chunks_[chunk].first_word; }
    // Calls visit(entry) for each word of the chunk that holds a location
    // of a kept file (throwing Error, as read() does, at a damaged word),
    // in word order, with those locations only, under the new numbers, in
    // the order a run that read the files would have made them, and the
    // spread they make.  Chunks may be walked at once on several threads.
    void each_kept_word(std::size_t chunk, const WordVisit& visit) const;
    // The same for every chunk in turn.
    void each_kept_word(const WordVisit& visit) const;
    // A word of the record as each_kept_word meets it: its bytes (the
    // word, the size of its index entry and its count, then its
    // locations) and, when the index is open for copies and holds a sound
    // entry of the word (the word, a colon, numbers, a 0 byte),
    // `index_entry`; `unchanged` when every file of its locations keeps its
    // number (the entry and the bytes are then the word's as it stands),
    // `in_place` when every kept one does, in order.  The spread is that
    // of every location the record held; of the kept locations, the count,
    // how many a weight-0 occurrence made (`kept_marks`), and the first one.
    struct KeptWord {
        std::string_view word;
        std::string_view index_entry;
        std::string_view record_bytes;
        std::size_t head_size = 0;  // of record_bytes before the locations
        std::size_t count = 0;      // of locations in the record
        std::size_t kept = 0;
        bool unchanged = false;
        bool in_place = false;
        std::int32_t spread = 0;
        std::int32_t kept_marks = 0;
        Location first_kept;
    };
    using KeptVisit = std::function<void(const KeptWord&)>;
    void each_kept_word(std::size_t chunk, const KeptVisit& visit) const;
    // The kept locations of a word as each_kept_word gave it, under their
    // new numbers, in file-number order, its spread that of these
    // locations.
    void kept_entry(const KeptWord& word, WordEntry& entry) const;
    // The bytes of a word whose kept locations are in place, merged with
    // `read` (locations of other files, in file-number order): its index
    // entry, when `entry` is given (the kept locations' numbers as the
    // index held them, `encode(begin, end, entry)` adding those of the
    // others in between), and its locations' record bytes (`locations`,
    // from one position to the next).  False, and what was added then is
    // to be dropped, when the held entry does not hold the record's
    // locations.
    using EncodeLocations = std::function<void(const Location* begin, const Location* end, ByteBuffer& entry)>;
    bool splice(const KeptWord& word, const std::vector<Location>& read, const EncodeLocations& encode,
                ByteBuffer* entry, ByteBuffer& locations) const;
    // The same words with the number of their kept locations only.
    void each_kept_count(std::size_t chunk, const CountVisit& visit) const;

private:
    struct Chunk {
        long header_at = 0;  // of its numbers, where its CRC's bytes begin
        long start = 0;      // of its words' bytes in the file
        std::size_t size = 0;
        unsigned long long words = 0;
        long index_at = 0;   // of its words' entries in the index
        std::size_t index_size = 0;
        std::string first_word;
    };
    // False when the count of words fails its CRC.
    bool read_chunks(long at, long size);
    // Reads a chunk, its CRC and every number checked: begin(word, count,
    // index size, the size of the word's bytes before its locations) for
    // each word, take(location, old position) for each of its locations,
    // under its new number (0: not kept), end(word, the word's bytes).
    template <typename Begin, typename Take, typename End>
    void read_chunk(std::size_t chunk, Begin begin, Take take, End end) const;
    [[noreturn]] void damaged() const;

    struct Scratch;
    File in_;
    int index_fd_ = -1;  // the index, for copies
    // Storage for chunks read, given back after each (threads read apart).
    mutable std::mutex spare_mutex_;
    mutable std::vector<std::vector<char>> spare_bytes_;
    std::string entry_form_;
    std::string name_;
    const CharacterSet* word_characters_ = nullptr;
    std::vector<Chunk> chunks_;
    bool words_damaged_ = false;
    std::vector<OldFile> files_;
    std::vector<std::int32_t> new_numbers_;  // by old position; 0: not kept
    // The files by path (position + 1); a walk meets them in their order,
    // so the one after the last found is tried first.
    OpenIndex<> by_path_{1};
    std::size_t next_found_ = 0;
    long taken_ = 0;
};

}  // namespace fyndo
