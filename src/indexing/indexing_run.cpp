// indexing/indexing_run.cpp — the tables of one indexing run.
#include "indexing/indexing_run.h"

#include "config/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>

namespace fyndo {

namespace {

// Queued documents waiting for their turn, per thread: enough to keep every
// thread busy while a long document holds up the commits.
constexpr std::size_t QUEUED_PER_THREAD = 8;
constexpr int MAX_THREADS = 64;

// A file opened and parsed on a worker thread, waiting for its commit.
struct ParsedDocument {
    QueuedFile result;
    FileEntry entry;
    std::vector<GatheredLocation> records;
};

}  // namespace

IndexingRun::IndexingRun(const Settings& settings, int threads)
    : settings_(settings),
      stop_words_(StopWords::from_settings(settings)),
      parser_(settings, stop_words_, words_),
      threads_(std::min(std::max(threads, 1), MAX_THREADS)) {}

IndexingRun::~IndexingRun() = default;

// A worker opens and parses the file; its records and its entry wait
// for the commit, which numbers the document (a file that does not open
// takes no number) and adds it to the tables in the order of the queue.
// What a parse records does not depend on the file number it is given, so
// a worker parses under a number of its own, one that changes from one
// document to the next as its parser expects.
void IndexingRun::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done) {
    if (threads_ == 1) return DocumentSink::queue_file(path, title, no_contents, std::move(done));
    if (!work_) {
        for (int n = 0; n < threads_; ++n)
            worker_parsers_.push_back(std::make_unique<DocumentParser>(settings_, stop_words_));
        work_ = std::make_unique<OrderedWork>(threads_, QUEUED_PER_THREAD * static_cast<std::size_t>(threads_));
    }
    if (++parse_number_ == INT_MAX) parse_number_ = 1;
    const int parse_number = parse_number_;
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->entry.path = path;
    parsed->entry.title = stored_title(settings_, title);
    work_->add(
        [this, parsed, parse_number, title, no_contents](int worker) {
            DocumentStream stream;
            if (!stream.open(parsed->entry.path)) {
                parsed->result.open_error = errno;
                return;
            }
            DocumentParser& parser = *worker_parsers_[static_cast<std::size_t>(worker)];
            parsed->result.opened = true;
            parsed->entry.size = stream.size();
            parsed->result.words = parser.parse(stream, parse_number, title, no_contents, parsed->entry);
            parsed->result.size = parsed->entry.size;
            parsed->records = parser.take_records();
        },
        [this, parsed, no_contents, done] {
            if (parsed->result.opened) {
                const int file_number = take_file_number(last_file_number_);
                words_.add(parsed->records, file_number);
                std::vector<GatheredLocation>().swap(parsed->records);
                files_.add(std::move(parsed->entry));
                files_.set_word_count(file_number, recorded_word_count(parsed->result.words, no_contents));
            }
            done(parsed->result);
        });
}

void IndexingRun::queue_known(FileEntry entry, long word_count, KnownWords add_words, FileDone done) {
    auto known = std::make_shared<ParsedDocument>();
    known->entry = std::move(entry);
    known->result.opened = true;
    known->result.size = known->entry.size;
    known->result.words = static_cast<int>(word_count);
    queue_step([this, known, word_count, add_words = std::move(add_words), done = std::move(done)] {
        const int file_number = take_file_number(last_file_number_);
        add_words(words_, file_number);
        files_.add(std::move(known->entry));
        files_.set_word_count(file_number, word_count);
        done(known->result);
    });
}

void IndexingRun::queue_step(std::function<void()> step) {
    if (work_) return work_->add(std::move(step));
    step();
}

void IndexingRun::finish_queue() {
    if (work_) work_->finish();
}

int IndexingRun::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                              bool no_contents) {
    return add_numbered_document(parser_, files_, last_file_number_, stream, path, title, no_contents);
}

long IndexingRun::remove_common_words() {
    return stop_words_.remove_common_words(words_in_order(), files_.count(), settings_.ignore_limit_percent,
                                           settings_.ignore_limit_count);
}

std::vector<const WordEntry*> IndexingRun::words_in_order() const {
    return words_.in_order(settings_.word_characters);
}

}  // namespace fyndo
