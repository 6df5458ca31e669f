// indexfile/run_index.cpp — the steps of an index run after its walk.
#include "indexfile/run_index.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_mode.h"
#include "indexfile/index_output.h"
#include "indexfile/index_writer.h"
#include "indexfile/positions_file.h"
#include "indexfile/update_pieces.h"
#include "indexfile/update_record.h"
#include "indexing/indexing_run.h"
#include "indexing/word_pieces.h"
#include "support/ordered_work.h"

#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace fyndo {

namespace {

// The words are walked in pieces on the run's threads, each piece taken
// back in its turn.
std::size_t piece_window(int threads) { return 2 * static_cast<std::size_t>(threads); }

// Work on a thread of its own beside the run's, one piece after another in
// the order given (at most `most_waiting` waiting, add waits for room):
// an error one throws comes back where the work is finished (the later
// ones are dropped); it is waited for when it goes out of scope.  Where no
// thread can be started, each piece runs where it is added.
class BackgroundWork {
public:
    explicit BackgroundWork(std::size_t most_waiting = 1) : most_waiting_(most_waiting) {}
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() { join(); }
    void add(std::function<void()> work) {
        if (here_) return run_one(work);
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return waiting_.size() < most_waiting_; });
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                here_ = true;
                lock.unlock();
                return run_one(work);
            }
        }
        waiting_.push_back(std::move(work));
        ready_.notify_one();
    }
    void finish() {
        join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            std::function<void()> work = std::move(waiting_.front());
            lock.unlock();
            run_one(work);
            lock.lock();
            waiting_.pop_front();
            room_.notify_one();
        }
    }
    void run_one(const std::function<void()>& work) {
        try {
            if (!error_) work();
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    void join() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        ready_.notify_one();
        if (thread_.joinable()) thread_.join();
        ending_ = false;
    }

    const std::size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> waiting_;  // the first one runs
    bool ending_ = false;
    bool here_ = false;  // no thread could be started
    std::thread thread_;
    std::exception_ptr error_;  // its thread's until joined
};

// Storage handed from one piece of work to a later one (on any thread),
// emptied (clear()) in between.
template <typename Storage>
class Spares {
public:
    std::shared_ptr<Storage> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spares_.empty()) return std::make_shared<Storage>();
        std::shared_ptr<Storage> spare = std::move(spares_.back());
        spares_.pop_back();
        return spare;
    }
    void give_back(std::shared_ptr<Storage> spare) {
        spare->clear();
        std::lock_guard<std::mutex> lock(mutex_);
        spares_.push_back(std::move(spare));
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<Storage>> spares_;
};

// The positions and part lengths of the files an update keeps, from the
// positions file of the index it replaces, under their new numbers.
void keep_positions(const UpdateRecord& record, const std::string& index_file, IndexingRun& run) {
    IndexFile file;
    if (!file.open(index_file)) fatal_error("Couldn't open the index file \"" + index_file + "\" to update it.");
    PositionsFile positions;
    const std::string stamp = read_positions_stamp(file);
    if (positions.open(index_file + POSITIONS_SUFFIX, stamp) != PositionsFile::Open::ok)
        fatal_error("The word positions file \"" + index_file + POSITIONS_SUFFIX + "\" is damaged " +
                    positions.damage() + "; -u does not update it.");
    auto damaged = [&positions]() {
        fatal_error("The word positions file \"" + positions.path() + "\" is damaged " + positions.damage() +
                    "; -u does not update it.");
    };
    if (positions.file_count() != record.file_count()) damaged();
    DocumentLengths lengths;
    for (long k = 0; k < record.file_count(); ++k) {
        const int number = record.new_number(k);
        if (number == 0) continue;
        if (!positions.file_lengths(index_to_file_number(k), lengths)) damaged();
        run.files().set_lengths(number, lengths);
    }
    std::uint64_t at = positions.first_entry();
    std::string word, encoded;
    std::vector<PositionRecord> records;
    while (positions.next_word(at, word, records)) {
        for (const PositionRecord& r : records) {
            const long position = file_number_to_index(r.file_number);
            if (r.file_number % 128 == 0 || position < 0 || position >= record.file_count()) damaged();
            const int number = record.new_number(position);
            if (number == 0) continue;
            encoded.clear();
            encode_position_list(r.positions, encoded);
            EncodedRecord kept;
            kept.file_number = number;
            kept.meta_number = r.meta_number;
            std::copy(std::begin(r.counts), std::end(r.counts), kept.counts);
            kept.positions = encoded;
            run.positions()->add_record(word, kept);
        }
    }
    if (!positions.damage().empty()) damaged();
}

// Tells one run from another in the stamp and its record.
std::string run_id(long long start) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long mixed = (static_cast<unsigned long long>(start) * 1000000007ULL) ^
                                     (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                                     static_cast<unsigned long long>(::getpid());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", mixed);
    return text;
}

// Writes the run's word positions file under a temporary name beside the
// index (moved into place by the caller, just before the index): the
// words the index holds, then every file's part lengths.
void write_positions_file(IndexingRun& run, IndexOutput& output, const std::string& index_file,
                          const std::string& stamp) {
    output.label = "word positions file";
    open_index_output(output, index_file + POSITIONS_SUFFIX, "word positions file");
    PositionsWriter writer(output.stream, stamp);
    run.positions()->each_word([&](const std::string& word, const std::vector<EncodedRecord>& records) {
        if (!run.stop_words().contains(word)) writer.add_word(word, records);
    });
    std::vector<DocumentLengths> lengths;
    lengths.reserve(static_cast<std::size_t>(run.file_count()));
    for (long k = 0; k < run.file_count(); ++k) lengths.push_back(run.files().lengths(index_to_file_number(k)));
    writer.finish(lengths);
    check_index_output(output);
}

}  // namespace

void count_words(const WordPieces& pieces, IndexingRun& run, IndexSummary& summary) {
    struct Counted {
        long words = 0;
        std::vector<std::string> common;
    };
    std::vector<Counted> counted(pieces.count());
    run_in_order(
        run.threads_at_hand(), run.threads(), pieces.count(), piece_window(run.threads()),
        [&](std::size_t piece, int) {
            Counted& count = counted[piece];
            pieces.each_count(piece, [&](std::string_view word, std::size_t locations) {
                count.words++;
                if (run.is_common(locations)) count.common.emplace_back(word);
            });
        },
        [&](std::size_t piece) {
            Counted& count = counted[piece];
            summary.unique_words += count.words;
            for (const std::string& word : count.common) {
                run.remove_common(word);
                summary.removed_common++;
            }
            count = Counted();
        });
}

void write_words(const WordPieces& pieces, const StopWords& stop_words, const FileList& files, int threads,
                 IndexWriter& writer, UpdateRecordWriter* record, const PieceEncoding& encode_piece,
                 OrderedWork* on) {
    // A piece written leaves its buffers to a later one: fresh memory costs
    // a fault a page, and the buffers are large.
    Spares<EncodedWords> index_spares;
    Spares<EncodedRecordWords> record_spares;
    struct Encoded {
        std::shared_ptr<EncodedWords> index;
        std::shared_ptr<EncodedRecordWords> record;
    };
    std::vector<Encoded> encoded(pieces.count());
    // The record is written on a thread of its own, where the writing to
    // disk of both files is begun as well: the writes of a file, and their
    // first steps to disk, take one thread's time.
    BackgroundWork record_writing(2);
    if (record) writer.write_back_apart();
    const int index_fd = fileno(writer.stream());
    run_in_order(
        on, threads, pieces.count(), piece_window(threads),
        [&](std::size_t piece, int) {
            Encoded out{index_spares.take(), record ? record_spares.take() : nullptr};
            if (encode_piece) {
                encode_piece(piece, *out.index, out.record.get());
            } else {
                pieces.each_word(piece, [&](const WordEntry& entry) {
                    const std::size_t at = out.index->bytes.size();
                    writer.encode_word(entry, stop_words, files, *out.index);
                    if (record) UpdateRecordWriter::encode_word(entry, at, out.index->bytes.size() - at, *out.record);
                });
            }
            if (record) out.record->seal();
            encoded[piece] = std::move(out);
        },
        [&](std::size_t piece) {
            const long index_at = writer.position();
            writer.write_encoded(*encoded[piece].index);
            index_spares.give_back(std::move(encoded[piece].index));
            if (!record) return;
            record_writing.add([record, index_at, index_fd, &record_spares, out = std::move(encoded[piece].record)] {
                record->write(*out, index_at);
                start_writeback(index_fd);
                record_spares.give_back(out);
            });
        });
    record_writing.finish();
    writer.end_word_section();
}

IndexSummary write_run_index(const Settings& settings, IndexingRun& run, const std::string& index_file,
                             long long start, const RunUpdate* update, RunListener& listener) {
    IndexWriter writer(settings, index_file);
    writer.report_to(listener);
    listener.common_words_begin(update ? &update->counts : nullptr);

    // The run's words in word order, in pieces; an update's record adds
    // the locations of the files it kept, read from it on each walk.
    // Words sent to sorted runs (IndexMemory) are walked from there; an
    // update takes them back into memory to merge them with its record's.
    UpdateRecord* record = update ? update->record : nullptr;
    run.finish_words(record != nullptr);
    const std::vector<const WordEntry*> table_words = run.words_in_order();
    std::unique_ptr<WordPieces> pieces;
    if (record)
        pieces = std::make_unique<UpdatePieces>(*record, table_words, settings.word_characters);
    else if (run.spilled_words())
        pieces = run.spilled_pieces();
    else
        pieces = std::make_unique<TablePieces>(table_words);
    IndexSummary summary;
    summary.files = run.file_count();
    if (record) record->check_words();
    if (record && run.positions()) keep_positions(*record, index_file, run);
    if (run.positions()) run.positions()->hold_nothing();
    count_words(*pieces, run, summary);
    // The stop words are final: the positions file is written on a thread
    // of its own while the index is.
    IndexOutput positions_output;
    BackgroundWork positions_writing;
    const std::string positions_stamp = settings.word_positions ? new_positions_stamp() : std::string();
    if (settings.word_positions)
        positions_writing.add([&run, &positions_output, &index_file, &positions_stamp] {
            write_positions_file(run, positions_output, index_file, positions_stamp);
        });
    listener.common_words_removed(summary.removed_common, run.removed_words());
    listener.word_section_begins();

    IndexMode mode = index_mode_of(settings);
    IndexOutput record_output;
    std::unique_ptr<UpdateRecordWriter> record_writer;
    if (update) {
        // The record is written under a temporary name beside the index
        // and moved into place just before it, whose stamp names it.
        UpdateStamp stamp;
        stamp.start = start;
        stamp.digest = word_settings_digest(settings);
        stamp.id = run_id(start);
        record_output.label = "update record";
        open_index_output(record_output, index_file + UPDATE_RECORD_SUFFIX, "update record");
        record_writer = std::make_unique<UpdateRecordWriter>(record_output.stream, stamp, run.files(),
                                                             writer.entry_form());
        record_writer->begin_words(static_cast<unsigned long long>(summary.unique_words));
        mode.update_stamp = stamp.text();
    }
    mode.positions_stamp = positions_stamp;
    writer.write_header(index_file, summary.unique_words, summary.files, false, stems_words(settings), mode);
    writer.write_offsets_line();
    // Entries are copied from the index replaced, when it was written
    // with its record in the same form.
    const bool copies = record && writer.copies_entries() && record->entry_form() == writer.entry_form() &&
                        record->copy_from(index_file);
    PieceEncoding encode_piece;
    if (record) {
        const auto* update_pieces = static_cast<const UpdatePieces*>(pieces.get());
        encode_piece = [update_pieces, with = UpdatePieces::Writing{writer, run.stop_words(), run.files(), copies}](
                           std::size_t piece, EncodedWords& index, EncodedRecordWords* record_words) {
            update_pieces->encode(piece, with, index, record_words);
        };
    }
    write_words(*pieces, run.stop_words(), run.files(), run.threads(), writer, record_writer.get(), encode_piece,
                run.threads_at_hand());
    // The record and the index it came with are not read again: their
    // pages go while the rest is written.
    BackgroundWork forgetting;
    if (record) forgetting.add([record] { record->forget_cached_pages(); });
    if (record_writer) {
        record_writer->finish();
        record_writer.reset();
        check_index_output(record_output);
    }
    writer.write_stop_word_section(run.stop_words());
    writer.check();
    listener.words_indexed(summary.unique_words);
    listener.file_section_begins();

    writer.write_file_section(run.files());
    writer.write_file_offsets_section();
    writer.write_meta_name_section(settings.meta_names);
    writer.check();
    positions_writing.finish();
    forgetting.finish();
    if (update) commit_output(record_output);
    if (settings.word_positions) commit_output(positions_output);
    writer.commit();
    listener.files_indexed(summary.files);
    return summary;
}

}  // namespace fyndo
