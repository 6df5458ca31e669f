// indexing/indexing_run.cpp — the tables of one indexing run.
#include "indexing/indexing_run.h"

#include "config/settings.h"
#include "indexing/document_filter.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <sys/stat.h>

namespace fyndo {

// A file opened and parsed on a worker thread, waiting for its commit:
// its records (with a sharded table in the order of the shards, each
// shard's in their order of creation, shard_ends[s] where shard s's end).
struct ParsedDocument {
    int parse_number = 0;
    QueuedFile result;
    FileEntry entry;
    std::vector<GatheredLocation> records;
    std::vector<std::uint32_t> shard_ends;
    DocumentLengths lengths;  // with word positions kept
    bool no_contents = false;  // as queued, or made so by the opening
    std::atomic<int> shards_left{0};  // shards that have yet to take the records
};

namespace {

// Queued documents waiting for their turn, per thread: enough to keep every
// thread busy while a long document holds up the commits.
constexpr std::size_t QUEUED_PER_THREAD = 24;
// Numbered documents whose records the shards have yet to take, per thread,
// before the walk's thread drains them itself.
constexpr std::size_t COMMITTING_PER_THREAD = 8;
constexpr int MAX_THREADS = 64;
// Each thread may run a filter, and the signals that end a run kill them all.
static_assert(MAX_THREADS < HELPER_CAPACITY, "a running filter per thread must fit the helpers' table");

// Puts the records in shard order, keeping the order within each shard.
void sort_by_shard(const WordTable& table, ParsedDocument& parsed) {
    const std::size_t shards = static_cast<std::size_t>(table.shards());
    parsed.shard_ends.assign(shards, 0);
    std::vector<GatheredLocation>& records = parsed.records;
    std::vector<std::uint16_t> shard_of(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        shard_of[i] = static_cast<std::uint16_t>(table.shard_of(records[i].hash));
        parsed.shard_ends[shard_of[i]]++;
    }
    std::vector<std::uint32_t> at(shards, 0);
    std::uint32_t end = 0;
    for (std::size_t s = 0; s < shards; ++s) {
        at[s] = end;
        end += parsed.shard_ends[s];
        parsed.shard_ends[s] = end;
    }
    std::vector<GatheredLocation> sorted(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) sorted[at[shard_of[i]]++] = std::move(records[i]);
    records.swap(sorted);
}

// The word table's shards for a run on that many threads: enough that
// the threads seldom want the same one.  On fewer than SHARDED_FROM the
// walk's thread has time to spare for the commits, and a table of one
// shard takes them at least cost.
constexpr int SHARDED_FROM = 6;
int shards_for(int threads) { return threads < SHARDED_FROM ? 1 : 4 * threads; }

// BinaryFiles name-only looks for a 0 byte in this many first bytes.
constexpr std::size_t BINARY_TEST_BYTES = 8192;

// The title of a queued HTML file as html_file_title reads it, taken from
// the first block of the open file when the reader decides there.
std::string queued_html_title(DocumentStream& stream, const std::string& path) {
    const std::string_view start = stream.block();
    if (std::optional<std::string> title = html_start_title(start, path)) return std::move(*title);
    if (static_cast<long>(start.size()) == stream.size()) return html_text_title(start, path);
    return html_file_title(path, path);
}

// Opens a queued file as the document to parse: its filter's output when
// one applies (then indexed by the file's name only when the filter fails,
// and titled by the output's <title> when the name before the filter's
// suffix is that of an HTML file), else the file itself (indexed by its
// name only under BinaryFiles name-only when its first bytes hold a 0).  A
// file listed in NoContents is neither filtered nor tested.  With a title
// check the title is first read from the file as HTML, and a file whose
// title the check refuses is left (result.rejected).  False when the file
// does not open (result.open_error says why) or is left.
bool open_queued_file(const Settings& settings, DocumentStream& stream, const std::string& path, std::string& title,
                      bool& no_contents, const DocumentSink::TitleCheck& title_check, QueuedFile& result) {
    const FileFilter* filter = no_contents ? nullptr : filter_for(settings.file_filters, path);
    const auto refused = [&title, &title_check, &result](std::string read) {
        title = std::move(read);
        result.rejected = !title_check(title);
        return result.rejected;
    };
    if (!filter) {
        if (!stream.open(path)) {
            result.open_error = errno;
            if (title_check) refused(html_file_title(path, path));
            return false;
        }
        if (title_check && refused(queued_html_title(stream, path))) return false;
        if (settings.binary_files_name_only && !no_contents) {
            std::string_view first = stream.block().substr(0, BINARY_TEST_BYTES);
            if (first.find('\0') != std::string_view::npos) no_contents = result.binary = true;
        }
        return true;
    }
    if (title_check && refused(html_file_title(path, path))) return false;
    // The file must be one that would open unfiltered.
    const int fd = open_regular_file(path);
    if (fd < 0) {
        result.open_error = errno;
        return false;
    }
    struct stat status;
    const long size = ::fstat(fd, &status) == 0 ? static_cast<long>(status.st_size) : -1;
    ::close(fd);
    FilterOutput output = run_filter(*filter, path, settings.filter_time_limit);
    if (!output.failure.empty()) {
        result.filter_failure = std::move(output.failure);
        no_contents = true;
    } else if (is_html_name(std::string_view(path).substr(0, path.size() - filter->suffix.size()))) {
        title = html_text_title(output.bytes, path);
    }
    stream.open_output(std::move(output.bytes), size);
    return true;
}

}  // namespace

// The numbered documents, in file-number order, whose records the shards
// of the word table take: each shard takes every document in that order,
// on whichever thread drains it (one at a time per shard), so the table
// is the one the documents make added one after another.  Parser threads
// drain shards between documents; the walk's thread drains when too many
// documents wait, and everything when the walk ends.
class IndexingRun::Commits {
public:
    Commits(WordTable& table, std::size_t most_waiting)
        : table_(table), most_waiting_(most_waiting), shards_(static_cast<std::size_t>(table.shards())) {}

    // In file-number order, on the walk's thread.
    void publish(std::shared_ptr<ParsedDocument> parsed, int file_number) {
        table_.send_positions(parsed->records.data(), parsed->records.size(), file_number);
        parsed->shards_left.store(static_cast<int>(shards_.size()), std::memory_order_relaxed);
        std::uint64_t behind;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(Waiting{std::move(parsed), file_number});
            behind = ++published_ - first_;
        }
        // The slowest shard too far behind: the walk's thread lends a hand.
        if (behind > most_waiting_) {
            for (std::size_t s = 0; s < shards_.size(); ++s) drain(s, true);
        }
    }
    // Drains the shards no other thread is draining, starting at `from`.
    void help(std::size_t from) {
        for (std::size_t k = 0; k < shards_.size(); ++k) drain((from + k) % shards_.size(), false);
    }
    // Everything published goes to the table (no document is on its way).
    void drain_all() {
        for (std::size_t s = 0; s < shards_.size(); ++s) drain(s, true);
    }

private:
    struct Waiting {
        std::shared_ptr<ParsedDocument> parsed;
        int file_number = 0;
    };
    struct alignas(64) Shard {
        std::mutex draining;
        std::uint64_t next = 0;  // the sequence number of the next document it takes
    };

    void drain(std::size_t s, bool wait) {
        Shard& shard = shards_[s];
        std::unique_lock<std::mutex> draining(shard.draining, std::defer_lock);
        if (wait) draining.lock();
        else if (!draining.try_lock()) return;
        for (;;) {
            Waiting next;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (shard.next == published_) return;
                next = waiting_[static_cast<std::size_t>(shard.next - first_)];
            }
            ParsedDocument& parsed = *next.parsed;
            const std::uint32_t begin = s == 0 ? 0 : parsed.shard_ends[s - 1];
            table_.add_to_shard(static_cast<int>(s), parsed.records.data() + begin, parsed.shard_ends[s] - begin,
                                next.file_number);
            shard.next++;
            if (parsed.shards_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::vector<GatheredLocation>().swap(parsed.records);
                next.parsed.reset();
                std::lock_guard<std::mutex> lock(mutex_);
                // The documents every shard has taken leave the queue.
                while (!waiting_.empty() && waiting_.front().parsed->shards_left.load(std::memory_order_acquire) == 0) {
                    waiting_.pop_front();
                    ++first_;
                }
            }
        }
    }

    WordTable& table_;
    const std::size_t most_waiting_;
    std::mutex mutex_;                // over waiting_, first_ and published_
    std::deque<Waiting> waiting_;     // sequence numbers first_ to published_ - 1
    std::uint64_t first_ = 0;
    std::uint64_t published_ = 0;
    std::vector<Shard> shards_;
};

IndexingRun::IndexingRun(const Settings& settings, int threads)
    : settings_(settings),
      stop_words_(StopWords::from_settings(settings)),
      words_(shards_for(std::min(std::max(threads, 1), MAX_THREADS))),
      parser_(settings, stop_words_, words_),
      threads_(std::min(std::max(threads, 1), MAX_THREADS)) {}

IndexingRun::~IndexingRun() = default;

void IndexingRun::keep_positions(const std::string& index_file, std::size_t memory) {
    positions_ = std::make_unique<PositionRuns>(index_file, memory);
    words_.send_positions_to(positions_.get());
}

void IndexingRun::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                             const FileStatus&) {
    queue_document(path, title, no_contents, TitleCheck(), std::move(done));
}

void IndexingRun::queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                                  const FileStatus&) {
    queue_document(path, std::string(), no_contents, std::move(allowed), std::move(done));
}

void IndexingRun::start_threads() {
    if (work_) return;
    for (int n = 0; n < threads_; ++n)
        worker_parsers_.push_back(std::make_unique<DocumentParser>(settings_, stop_words_));
    if (threads_ >= SHARDED_FROM)
        commits_ = std::make_unique<Commits>(words_, COMMITTING_PER_THREAD * static_cast<std::size_t>(threads_));
    work_ = std::make_unique<OrderedWork>(threads_, QUEUED_PER_THREAD * static_cast<std::size_t>(threads_));
}

// A worker opens and parses the file; its records and its entry wait
// for the commit, which numbers the document (a file that does not open
// takes no number) and adds it to the tables in the order of the queue.
// What a parse records does not depend on the file number it is given, so
// a worker parses under a number of its own, one that changes from one
// document to the next as its parser expects.
int IndexingRun::next_parse_number() {
    if (++parse_number_ == INT_MAX) parse_number_ = 1;
    return parse_number_;
}

namespace {

std::shared_ptr<ParsedDocument> document_to_parse(const std::string& path, const std::string& title,
                                                  bool no_contents, int parse_number) {
    auto parsed = std::make_shared<ParsedDocument>();
    parsed->parse_number = parse_number;
    parsed->entry.path = path;
    parsed->entry.title = title;
    parsed->no_contents = no_contents;
    return parsed;
}

}  // namespace

void IndexingRun::parse(ParsedDocument& parsed, const TitleCheck& title_check, int worker) {
    DocumentStream stream;
    if (!open_queued_file(settings_, stream, parsed.entry.path, parsed.entry.title, parsed.no_contents, title_check,
                          parsed.result))
        return;
    // The words of a title-only document come from the title as read;
    // the record stores it as the run stores titles.
    const std::string title = parsed.entry.title;
    parsed.entry.title = stored_title(settings_, title);
    DocumentParser& parser = *worker_parsers_[static_cast<std::size_t>(worker)];
    parsed.result.opened = true;
    parsed.entry.size = stream.size();
    parsed.result.words = parser.parse(stream, parsed.parse_number, title, parsed.no_contents, parsed.entry);
    parsed.result.size = parsed.entry.size;
    parsed.records = parser.take_records();
    if (parser.keeps_positions()) parsed.lengths = parser.take_lengths();
    if (commits_) {
        sort_by_shard(words_, parsed);
        commits_->help(static_cast<std::size_t>(worker) * 4);
    }
}

void IndexingRun::commit(const std::shared_ptr<ParsedDocument>& parsed, const FileDone& done) {
    if (parsed->result.rejected) return;
    if (parsed->result.opened) {
        const int file_number = take_file_number(last_file_number_);
        files_.add(std::move(parsed->entry));
        if (commits_) {
            commits_->publish(parsed, file_number);
        } else {
            words_.add(parsed->records, file_number);
            std::vector<GatheredLocation>().swap(parsed->records);
        }
        files_.set_word_count(file_number, recorded_word_count(parsed->result.words, parsed->no_contents));
        if (settings_.word_positions) files_.set_lengths(file_number, std::move(parsed->lengths));
        hold_memory();
    }
    done(parsed->result);
}

void IndexingRun::queue_document(const std::string& path, const std::string& given_title, bool given_no_contents,
                                 TitleCheck title_check, FileDone done) {
    if (threads_ == 1) {
        QueuedFile result;
        DocumentStream stream;
        std::string title = given_title;
        bool no_contents = given_no_contents;
        if (open_queued_file(settings_, stream, path, title, no_contents, title_check, result)) {
            result.opened = true;
            result.words = add_document(stream, path, title, no_contents);
            result.size = stream.size();
        }
        stream.close();
        if (!result.rejected) done(result);
        return;
    }
    start_threads();
    std::shared_ptr<ParsedDocument> parsed =
        document_to_parse(path, given_title, given_no_contents, next_parse_number());
    work_->add([this, parsed, title_check = std::move(title_check)](int worker) { parse(*parsed, title_check, worker); },
               [this, parsed, done = std::move(done)] { commit(parsed, done); });
}

void IndexingRun::take_known(KnownFile& file) {
    const int file_number = take_file_number(last_file_number_);
    file.numbered(file_number);
    QueuedFile result;
    result.opened = true;
    result.size = file.entry.size;
    result.words = static_cast<int>(file.word_count);
    files_.add(std::move(file.entry));
    files_.set_word_count(file_number, file.word_count);
    file.done(result);
}

void IndexingRun::queue_known(std::vector<KnownFile> files, KeepCheck keeps) {
    if (threads_ == 1 || !keeps) {
        // Each in its turn; one the check refuses is read as queue_file or
        // queue_html_file reads it.
        for (KnownFile& file : files) {
            if (!keeps || keeps(file.entry)) {
                queue_step([this, known = std::make_shared<KnownFile>(std::move(file))] { take_known(*known); });
                continue;
            }
            if (file.refused) file.refused();
            queue_document(file.entry.path, file.title, file.no_contents, file.title_check, std::move(file.done));
        }
        return;
    }
    // The checks on a thread; in its turn each file kept is taken as
    // known, each refused (read there) committed as a queued file is.
    struct Batch {
        std::vector<KnownFile> files;
        std::vector<int> parse_numbers;
        std::vector<std::shared_ptr<ParsedDocument>> read;  // by file; null when kept
    };
    auto batch = std::make_shared<Batch>();
    batch->files = std::move(files);
    for (std::size_t n = 0; n < batch->files.size(); ++n) batch->parse_numbers.push_back(next_parse_number());
    batch->read.resize(batch->files.size());
    start_threads();
    work_->add(
        [this, batch, keeps = std::move(keeps)](int worker) {
            for (std::size_t n = 0; n < batch->files.size(); ++n) {
                const KnownFile& file = batch->files[n];
                if (keeps(file.entry)) continue;
                batch->read[n] = document_to_parse(file.entry.path, file.title, file.no_contents,
                                                   batch->parse_numbers[n]);
                parse(*batch->read[n], file.title_check, worker);
            }
        },
        [this, batch] {
            for (std::size_t n = 0; n < batch->files.size(); ++n) {
                KnownFile& file = batch->files[n];
                if (!batch->read[n]) {
                    take_known(file);
                    continue;
                }
                if (file.refused) file.refused();
                commit(batch->read[n], file.done);
            }
        });
}

void IndexingRun::queue_step(std::function<void()> step) {
    if (work_) return work_->add(std::move(step));
    step();
}

void IndexingRun::finish_queue() {
    if (work_) work_->finish();
    if (commits_) commits_->drain_all();
}

int IndexingRun::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                              bool no_contents) {
    if (commits_) commits_->drain_all();
    const int words = add_numbered_document(parser_, files_, last_file_number_, stream, path, title, no_contents);
    hold_memory();
    return words;
}

// What each thread holds besides the table, about: its parser's buffers,
// the documents parsed and waiting for their turn, the pieces of words
// being written after the last document.
constexpr std::size_t THREAD_MEMORY = std::size_t{12} << 20;

// The table takes what the threads leave of the bound (at least half of
// it).
void IndexingRun::hold_words_within(const std::string& index_file, std::size_t bytes) {
    index_file_ = index_file;
    const std::size_t threads = static_cast<std::size_t>(threads_);
    memory_bound_ = std::max(bytes / 2, bytes - std::min(bytes, threads * THREAD_MEMORY));
}

void IndexingRun::hold_memory() {
    if (memory_bound_ == 0 || words_.memory() < memory_bound_) return;
    if (commits_) commits_->drain_all();
    if (!spilled_) spilled_ = std::make_unique<SpilledWords>(index_file_, settings_.word_characters);
    spilled_->spill(words_in_order(), threads_);
    clear_words();
}

void IndexingRun::clear_words() { words_.clear(); }

void IndexingRun::finish_words(bool restore) {
    if (!spilled_) return;
    if (commits_) commits_->drain_all();
    spilled_->spill(words_in_order(), threads_);
    clear_words();
    if (restore) spilled_->each_word([this](const WordEntry& entry) { restored_.push_back(entry); });
}

std::unique_ptr<WordPieces> IndexingRun::spilled_pieces() const {
    // Enough pieces for every thread, about PIECE_LOCATIONS locations each.
    const std::size_t pieces = std::max<std::size_t>(4 * static_cast<std::size_t>(threads_),
                                                     spilled_->locations() / PIECE_LOCATIONS);
    return std::make_unique<SpilledWords::Pieces>(*spilled_, pieces);
}

bool IndexingRun::is_common(std::size_t locations) const {
    return StopWords::is_common(static_cast<long>(locations), files_.count(),
                                settings_.ignore_limit_percent, settings_.ignore_limit_count);
}

std::vector<const WordEntry*> IndexingRun::words_in_order() const {
    if (restored_.empty()) return words_.in_order(settings_.word_characters);
    std::vector<const WordEntry*> words;
    words.reserve(restored_.size());
    for (const WordEntry& entry : restored_) words.push_back(&entry);
    return words;
}

}  // namespace fyndo
