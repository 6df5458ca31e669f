// indexing/index_update.h — what an update run (-u) keeps of the index it
// replaces.
//
// An index file holds ranks, which fold in how many files hold each word;
// a file's own counts cannot be read back from them.  So a -u run writes,
// beside the index, its update record: the run's start, a digest of the
// settings that shape words and records, and every file's entry (path,
// title, size, properties, words counted) with its locations as the run's
// word table held them (occurrences, weight, structure, meta number, and
// whether a weight-0 occurrence made the location).  The next -u run walks
// the tree as a full run does; a file it finds unchanged is committed from
// the record under its new file number, in its turn, so the word table,
// and with it the index, is that of a full run.
#pragma once

#include "indexing/document_stream.h"
#include "indexing/word_table.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace fyndo {

struct Settings;
class IndexingRun;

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

// Writes the record of a run: its stamp, its files, its whole word table
// (words later removed as too common included).
void write_update_record(std::FILE* out, const UpdateStamp& stamp, const std::vector<const WordEntry*>& words,
                         const FileList& files);

// The record of the run that wrote an index, read back per file.
class UpdateRecord {
public:
    // Reads the record; throws Error naming `name` when it is damaged.
    // The record's stamp is read into `stamp`.
    void read(std::FILE* in, const std::string& name, UpdateStamp& stamp);

    struct KeptLocation {
        std::uint32_t word = 0;  // into words_
        std::int32_t occurrences = 0;
        std::int32_t weight = 0;
        std::uint8_t structure = 0;
        std::uint8_t meta_number = 1;
        bool first_weight_zero = false;
    };
    struct OldFile {
        FileEntry entry;
        long word_count = 0;
        bool taken = false;
        std::vector<KeptLocation> locations;  // in the word table's order
    };
    // The file recorded under this path, or null.
    OldFile* find(const std::string& path);
    // Adds the file's locations to the table under its new number, as
    // its parse made them, and lets them go.
    void add_locations(OldFile& file, WordTable& table, int file_number);
    long file_count() const { return static_cast<long>(files_.size()); }
    long taken_count() const { return taken_; }
    void note_taken(OldFile& file);

private:
    std::vector<std::string> words_;
    std::vector<std::uint32_t> hashes_;
    std::vector<std::uint32_t> table_refs_;  // per word: its entry in the table, 0 until known
    std::vector<OldFile> files_;
    std::unordered_map<std::string, std::size_t> by_path_;
    long taken_ = 0;
};

// What an update run did with the files it walked.
struct UpdateCounts {
    long kept = 0;       // committed from the record, not opened
    long read_again = 0; // recorded, but changed (or not to be trusted)
    long added = 0;      // not recorded
    long removed = 0;    // recorded, not met by the walk
};

// The sink of an update run: each file the walk queues is kept (committed
// from the record) when the record holds its path with the same size and
// its modification time is older than the recorded run's start, and that
// start is not later than now; every other file goes to the run as usual.
// A file indexed for its title only is always read again (it is cheap).
class UpdateSink final : public DocumentSink {
public:
    // `record` may be null: every file is added.
    UpdateSink(IndexingRun& run, UpdateRecord* record, long long record_start, long long now);
    int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                     bool no_contents) override;
    void queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done) override;
    void queue_step(std::function<void()> step) override;
    void finish_queue() override;
    // The counts, once the walk has ended.
    UpdateCounts counts() const;

private:
    IndexingRun& run_;
    UpdateRecord* record_;
    long long record_start_;
    long long now_;
    UpdateCounts counts_;
};

}  // namespace fyndo
