// indexing/indexing_run.h — one indexing run: the documents a source hands
// over, their words and the stop words, which the index writer then walks.
#pragma once

#include "indexing/document_stream.h"
#include "indexing/parser.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_positions.h"
#include "indexing/spilled_words.h"
#include "indexing/word_table.h"
#include "support/ordered_work.h"

#include <deque>
#include <functional>
#include <memory>

#include <string>
#include <vector>

namespace fyndo {

struct Settings;
struct ParsedDocument;

class IndexingRun final : public DocumentSink {
public:
    // Starts with the configured IgnoreWords as its stop words.  Queued
    // documents are parsed on `threads` threads of their own, each with its
    // own parser, and committed to the tables here, in the order they were
    // queued; with 1 each is parsed at once, like add_document.
    explicit IndexingRun(const Settings& settings, int threads = 1);
    ~IndexingRun();
    IndexingRun(const IndexingRun&) = delete;
    IndexingRun& operator=(const IndexingRun&) = delete;

    // Registers the document, numbers it and indexes its words (the title
    // only when no_contents is set).  Returns the number of words counted.
    int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                     bool no_contents) override;
    void queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                    const FileStatus& status = FileStatus()) override;
    // Reads the title where the file is opened (on a parser thread with
    // more than one).
    void queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                         const FileStatus& status = FileStatus()) override;
    void queue_step(std::function<void()> step) override;
    // Documents whose entries and word counts are known already (files an
    // update keeps, whose words stay in its record): numbered and
    // committed in their turn, one after another, as queued files are;
    // `numbered` hears the number each takes, `done` hears it as opened,
    // with its size.  With `keeps`, each is kept only when keeps(entry)
    // says so, asked on a parser thread (with more than one); a file it
    // refuses is read as queue_file (with a title check, queue_html_file)
    // reads it, with the title and title check given, and `refused`
    // hears of it in its turn.
    using Numbered = std::function<void(int file_number)>;
    struct KnownFile {
        FileEntry entry;
        long word_count = 0;
        Numbered numbered;
        FileDone done;
        std::string title;
        bool no_contents = false;
        TitleCheck title_check;
        std::function<void()> refused;
    };
    using KeepCheck = std::function<bool(const FileEntry& entry)>;
    void queue_known(std::vector<KnownFile> files, KeepCheck keeps = KeepCheck());
    void finish_queue() override;

    // The words found in very many files become stop words (IgnoreLimit),
    // a word at a time as the first walk after the last document meets them
    // in word order (count_words, indexfile/run_index.h): whether a word of
    // that many locations is very common (on any thread), and making it a
    // stop word (on the run's own, in word order).
    bool is_common(std::size_t locations) const;
    void remove_common(const std::string& word) { stop_words_.add_common(word); }
    // With WordPositions: gathers every record's positions from now on, in
    // sorted runs held within `memory` bytes, their temporary beside the
    // index file.
    void keep_positions(const std::string& index_file, std::size_t memory);
    PositionRuns* positions() { return positions_.get(); }
    // IndexMemory: whenever the word table passes `bytes`, its words go to
    // a sorted run in a temporary beside the index file.
    void hold_words_within(const std::string& index_file, std::size_t bytes);
    // After the last document: with words sent to runs, the rest goes too,
    // and with `restore` they all come back into memory (words_in_order
    // then gives them), for an update's walks.
    void finish_words(bool restore);
    // The words in runs (null when every word stayed in the table, or they
    // were restored), and the pieces to walk them in.
    const SpilledWords* spilled_words() const { return restored_.empty() ? spilled_.get() : nullptr; }
    std::unique_ptr<WordPieces> spilled_pieces() const;
    // The threads that parsed the documents, for the walks after the last
    // one (null when there were none).
    OrderedWork* threads_at_hand() { return work_.get(); }
    // The threads documents are parsed on (1: none of the run's own).
    int threads() const { return threads_; }
    // The words removed as very common that were not stop words before.
    const std::vector<std::string>& removed_words() const { return stop_words_.removed_words(); }

    // All words in ascending word order; valid until the next document.
    std::vector<const WordEntry*> words_in_order() const;
    // Words recorded so far (removed common words included).
    long distinct_word_count() const { return words_.size(); }
    long file_count() const { return files_.count(); }
    const StopWords& stop_words() const { return stop_words_; }
    FileList& files() { return files_; }

private:
    // queue_file, or with a title check queue_html_file.
    void queue_document(const std::string& path, const std::string& title, bool no_contents, TitleCheck title_check,
                        FileDone done);
    // The parser threads and their queue, made at the first document
    // queued.
    void start_threads();
    int next_parse_number();
    // A queued document opened and parsed on a parser thread, and
    // committed in its turn; a known one taken in its turn.
    void parse(ParsedDocument& parsed, const TitleCheck& title_check, int worker);
    void commit(const std::shared_ptr<ParsedDocument>& parsed, const FileDone& done);
    void take_known(KnownFile& file);

    class Commits;  // the documents' records on their way to the table's shards
    // After a document's commit: the table to a run when past the bound.
    void hold_memory();
    void clear_words();

    const Settings& settings_;
    StopWords stop_words_;
    WordTable words_;
    FileList files_;
    std::unique_ptr<PositionRuns> positions_;
    int last_file_number_ = 0;
    DocumentParser parser_;  // refers to the tables above
    int threads_;
    int parse_number_ = 0;  // of the last document queued
    std::vector<std::unique_ptr<DocumentParser>> worker_parsers_;  // one per thread
    std::unique_ptr<Commits> commits_;   // with more than one thread
    std::size_t memory_bound_ = 0;       // 0: none
    std::string index_file_;             // the runs' temporary goes beside it
    std::unique_ptr<SpilledWords> spilled_;
    std::deque<WordEntry> restored_;     // the spilled words, back for an update
    std::unique_ptr<OrderedWork> work_;  // made at the first queued document; stopped first
};

}  // namespace fyndo
