// engine/engine.cpp — the engine's calls (fyndo.h), each a short sequence of
// the objects that do the work: the source and the IndexingRun it feeds, the
// IndexWriter, the Search, the MergeRun and the Dump.
#include "engine/fyndo.h"

#include "engine/update_sink.h"
#include "indexfile/index_dump.h"
#include "indexfile/index_file.h"
#include "indexfile/index_mode.h"
#include "indexfile/index_output.h"
#include "indexfile/positions_file.h"
#include "indexfile/index_reader.h"
#include "indexfile/index_writer.h"
#include "indexfile/update_pieces.h"
#include "indexfile/update_record.h"
#include "indexing/indexing_run.h"
#include "indexing/word_pieces.h"
#include "search/answer.h"
#include "search/search.h"
#include "support/ordered_work.h"
#include "vocabulary/word_records.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace fyndo {

namespace {

const char* plural(long n) { return n == 1 ? "" : "s"; }

// What an update starts from: the record of the index it replaces, when
// there is one to trust.
struct UpdateBasis {
    std::unique_ptr<UpdateRecord> record;
    long long record_start = 0;
    std::string note;  // said at verbosity 1 and above
};

// Checks the index an update replaces and reads its record.  Everything
// that makes the update impossible ends the run here, before anything is
// written.
UpdateBasis read_update_basis(const Settings& settings, const IndexingDataSource& source, const std::string& index,
                              Reporter& reporter) {
    UpdateBasis basis;
    const std::string quoted = "\"" + index + "\"";
    if (std::string(source.id) != data_sources[0].id)
        fatal_error("-u updates file-system indexes only; a crawled index is made again without -u.");
    struct stat status;
    if (::stat(index.c_str(), &status) != 0 && errno == ENOENT) return basis;
    IndexFile file;
    if (!file.open(index))
        fatal_error("Couldn't open the index file " + quoted + " to update it (" + std::strerror(errno) + ").");
    if (!is_index_file(file)) fatal_error(quoted + " has an unknown format; -u does not replace it.");
    IndexReader reader(file);
    const long file_count = reader.count_files();
    if (!reader.sections_sound()) fatal_error("The index file " + quoted + " is damaged; -u does not update it.");
    if (read_merged_flag(file))
        fatal_error(quoted + " is a merged index; -u updates only an index made by one indexing run.");
    if (file_count > 0) {
        reader.load_offsets();
        reader.load_file_offsets();
        if (!reader.file_offsets_sound(file_count))
            fatal_error("The index file " + quoted + " is damaged; -u does not update it.");
        const std::string first = record_line_path(reader.file_record(1, nullptr));
        if (first.compare(0, 7, "http://") == 0 || first.compare(0, 8, "https://") == 0)
            fatal_error(quoted + " was made by a crawl; -u updates only file-system indexes.");
    }
    const IndexMode mode = read_index_mode(file);
    if (mode != index_mode_of(settings))
        fatal_error(quoted + " was indexed with " + describe_index_mode(mode) + " and this run reads with " +
                    describe_index_mode(index_mode_of(settings)) + "; index it again without -u.");
    if ((read_stemming_flag(file) != 0) != stems_words(settings))
        fatal_error(quoted + " was indexed " + (stems_words(settings) ? "without" : "with") +
                    " stemming; index it again without -u.");
    const std::string stamp_text = read_update_stamp(file);
    if (stamp_text.empty()) {
        basis.note = quoted + " has no update record: every file is read again.";
        return basis;
    }
    UpdateStamp stamp;
    if (!UpdateStamp::parse(stamp_text, stamp))
        fatal_error("The index file " + quoted + " is damaged (its update line); -u does not update it.");
    if (stamp.digest != word_settings_digest(settings))
        fatal_error(quoted + " was made with other settings for words and records (WordCharacters, stemming, "
                    "meta names, IgnoreWords, NoContents...); index it again without -u.");

    const std::string record_name = index + UPDATE_RECORD_SUFFIX;
    UpdateRecord::File in(std::fopen(record_name.c_str(), "rb"), std::fclose);
    if (!in) {
        const int error = errno;
        if (error != ENOENT)
            fatal_error("Couldn't open the update record \"" + record_name + "\" (" + std::strerror(error) + ").");
        reporter.warn("The update record \"" + record_name + "\" is missing; every file is read again.",
                      Reporter::FlushStdout::yes);
        return basis;
    }
    auto record = std::make_unique<UpdateRecord>();
    UpdateStamp record_stamp;
    if (!record->read(std::move(in), record_name, settings.word_characters, record_stamp)) {
        reporter.warn("The update record \"" + record_name + "\" was written by an earlier version of fyndo; "
                      "every file is read again.", Reporter::FlushStdout::yes);
        return basis;
    }
    if (record_stamp.id != stamp.id) {
        reporter.warn("The update record \"" + record_name + "\" belongs to another run than " + quoted +
                      "; every file is read again.", Reporter::FlushStdout::yes);
        return basis;
    }
    if (settings.word_positions) {
        // The kept files' positions come from the index's positions file.
        const std::string positions_stamp = read_positions_stamp(file);
        PositionsFile positions;
        if (positions_stamp.empty() ||
            positions.open(index + POSITIONS_SUFFIX, positions_stamp) != PositionsFile::Open::ok) {
            basis.note = quoted + " has no word positions file of its run: every file is read again.";
            return basis;
        }
    }
    basis.record = std::move(record);
    basis.record_start = stamp.start;
    return basis;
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

// What the word positions of a run may hold in memory before a sorted run
// is written out.
constexpr std::size_t POSITION_MEMORY = std::size_t{32} << 20;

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
    // Words of kept files take slots after the table's words.
    std::uint32_t slot = static_cast<std::uint32_t>(run.distinct_word_count()) + 1;
    std::uint64_t at = positions.first_entry();
    std::string word, encoded;
    std::vector<PositionRecord> records;
    while (positions.next_word(at, word, records)) {
        bool any = false;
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
            run.positions()->add_record(word, slot, kept);
            any = true;
        }
        if (any) ++slot;
    }
    if (!positions.damage().empty()) damaged();
}

// Work on a thread of its own beside the run's: an error it throws comes
// back where it is finished; it is waited for when it goes out of scope.
class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() {
        if (thread_.joinable()) thread_.join();
    }
    void start(std::function<void()> work) {
        thread_ = std::thread([this, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                error_ = std::current_exception();
            }
        });
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

private:
    std::thread thread_;
    std::exception_ptr error_;
};

// The words are walked in pieces on the run's threads, each piece taken
// back in its turn.
std::size_t piece_window(const IndexingRun& run) { return 2 * static_cast<std::size_t>(run.threads()); }

// The first walk: counts the words and makes the very common ones stop
// words, in word order.
void count_words(const WordPieces& pieces, IndexingRun& run, IndexSummary& summary) {
    struct Counted {
        long words = 0;
        std::vector<std::string> common;
    };
    std::vector<Counted> counted(pieces.count());
    run_in_order(
        run.threads(), pieces.count(), piece_window(run),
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

// The second: each piece's words encoded on a thread for the index (and
// the update record, when there is one), written in its turn.
void write_words(const WordPieces& pieces, IndexingRun& run, IndexWriter& writer, UpdateRecordWriter* record) {
    struct Encoded {
        EncodedWords index;
        EncodedRecordWords record;
    };
    std::vector<std::unique_ptr<Encoded>> encoded(pieces.count());
    run_in_order(
        run.threads(), pieces.count(), piece_window(run),
        [&](std::size_t piece, int) {
            auto out = std::make_unique<Encoded>();
            pieces.each_word(piece, [&](const WordEntry& entry) {
                if (record) UpdateRecordWriter::encode_word(entry, out->record);
                writer.encode_word(entry, run.stop_words(), run.files(), out->index);
            });
            encoded[piece] = std::move(out);
        },
        [&](std::size_t piece) {
            if (record) record->write(encoded[piece]->record);
            writer.write_encoded(encoded[piece]->index);
            encoded[piece].reset();
        });
}

}  // namespace

IndexSummary build_index(const Settings& settings, const SourceSettings& source_settings,
                         const IndexRequest& request, Reporter& reporter) {
    const IndexingDataSource& source = request.source ? *request.source : data_sources[0];
    const int verbosity = settings.verbosity;
    // An output that cannot be written is found before the long walk, and
    // before an earlier index of that name is touched.
    check_index_target(request.index_file);
    if (source.check_root)
        for (const std::string& root : request.roots) source.check_root(root);
    const long long start = static_cast<long long>(std::time(nullptr));
    UpdateBasis basis;
    if (request.update) {
        basis = read_update_basis(settings, source, request.index_file, reporter);
        if (verbosity > 0 && !basis.note.empty()) std::printf("%s\n", basis.note.c_str());
    }
    IndexingRun run(settings,
                    settings.indexing_threads > 0 ? settings.indexing_threads : available_processors());
    if (settings.word_positions) run.keep_positions(request.index_file, POSITION_MEMORY);
    UpdateCounts update_counts;
    if (request.update) {
        UpdateSink sink(run, basis.record.get(), basis.record_start, start,
                        !source_settings.file_rules.title_contains.empty());
        source.index_roots(request.roots, settings, source_settings, sink, reporter);
        update_counts = sink.counts();
    } else {
        source.index_roots(request.roots, settings, source_settings, run, reporter);
    }
    reporter.progress().finish();

    IndexWriter writer(settings, request.index_file);
    writer.report_to(reporter);

    if (verbosity > 0) {
        if (verbosity > 1) std::printf("\n");
        if (request.update)
            std::printf("%ld file%s kept, %ld read again, %ld added, %ld removed.\n", update_counts.kept,
                        plural(update_counts.kept), update_counts.read_again, update_counts.added,
                        update_counts.removed);
        std::printf("Removing very common words... ");
        std::fflush(stdout);
    }
    // The run's words in word order, in pieces; an update's record adds
    // the locations of the files it kept, read from it on each walk.
    const std::vector<const WordEntry*> table_words = run.words_in_order();
    UpdateRecord* record = basis.record.get();
    std::unique_ptr<WordPieces> pieces;
    if (record)
        pieces = std::make_unique<UpdatePieces>(*record, table_words, settings.word_characters);
    else
        pieces = std::make_unique<TablePieces>(table_words);
    IndexSummary summary;
    summary.files = run.file_count();
    if (record) record->check_words();
    if (record && run.positions()) keep_positions(*record, request.index_file, run);
    if (run.positions()) run.positions()->hold_nothing();
    count_words(*pieces, run, summary);
    // The stop words are final: the positions file is written on a thread
    // of its own while the index is.
    IndexOutput positions_output;
    BackgroundWork positions_writing;
    const std::string positions_stamp = settings.word_positions ? new_positions_stamp() : std::string();
    if (settings.word_positions)
        positions_writing.start([&run, &positions_output, &request, &positions_stamp] {
            write_positions_file(run, positions_output, request.index_file, positions_stamp);
        });
    if (verbosity > 0) {
        if (summary.removed_common) {
            std::printf("%ld word%s removed.\n", summary.removed_common, plural(summary.removed_common));
            const std::vector<std::string>& list = run.removed_words();
            std::printf("%d words removed not in common words array:\n", static_cast<int>(list.size()));
            for (const std::string& word : list) std::printf("%s, ", word.c_str());
            std::printf("\n");
        } else {
            std::printf("no words removed.\n");
        }
        std::printf("Writing main index... ");
        std::fflush(stdout);
    }

    IndexMode mode = index_mode_of(settings);
    IndexOutput record_output;
    std::unique_ptr<UpdateRecordWriter> record_writer;
    if (request.update) {
        // The record is written under a temporary name beside the index
        // and moved into place just before it, whose stamp names it.
        UpdateStamp stamp;
        stamp.start = start;
        stamp.digest = word_settings_digest(settings);
        stamp.id = run_id(start);
        record_output.label = "update record";
        open_index_output(record_output, request.index_file + UPDATE_RECORD_SUFFIX, "update record");
        record_writer = std::make_unique<UpdateRecordWriter>(record_output.stream, stamp, run.files());
        record_writer->begin_words(static_cast<unsigned long long>(summary.unique_words));
        mode.update_stamp = stamp.text();
    }
    mode.positions_stamp = positions_stamp;
    writer.write_header(request.index_file, summary.unique_words, summary.files, false, stems_words(settings),
                        mode);
    writer.write_offsets_line();
    write_words(*pieces, run, writer, record_writer.get());
    writer.end_word_section();
    if (record_writer) {
        record_writer->finish();
        record_writer.reset();
        check_index_output(record_output);
    }
    writer.write_stop_word_section(run.stop_words());
    writer.check();

    if (verbosity > 0) {
        if (summary.unique_words)
            std::printf("%ld unique word%s indexed.\n", summary.unique_words, plural(summary.unique_words));
        else
            std::printf("no unique words indexed.\n");
        std::printf("Writing file index... ");
        std::fflush(stdout);
    }
    writer.write_file_section(run.files());
    writer.write_file_offsets_section();
    writer.write_meta_name_section(settings.meta_names);
    writer.check();
    positions_writing.finish();
    if (request.update) commit_output(record_output);
    if (settings.word_positions) commit_output(positions_output);
    writer.commit();

    if (verbosity > 0) {
        if (summary.files)
            std::printf("%ld file%s indexed.\n", summary.files, plural(summary.files));
        else
            std::printf("no files indexed.\n");
    }
    return summary;
}

void Searcher::run(const SearchRequest& request, AnswerSink& sink) const { Search(settings_).run(request, sink); }

SearchAnswer Searcher::run(const SearchRequest& request) const {
    AnswerCollector collector;
    run(request, collector);
    return collector.answer();
}

void merge_index_files(const Settings& settings, const StringList& inputs, const std::string& output,
                       const MergeOptions& options) {
    MergeRun(settings, inputs, output, options).run();
}

void dump_index(const Settings& settings, const std::string& index_file, std::FILE* out) {
    IndexFile file;
    if (!file.open(index_file)) fatal_error("Couldn't open the index file \"" + index_file + "\".");
    if (!is_index_file(file)) fatal_error("\"" + index_file + "\" has an unknown format.");
    IndexReader reader(file);
    std::string damage = Dump(settings, out).run(reader);
    if (!damage.empty()) fatal_error("The index file \"" + index_file + "\" is damaged " + damage + ".");
    // Its word positions file, when it has one of its own run.
    const std::string stamp = read_positions_stamp(file);
    if (stamp.empty()) return;
    PositionsFile positions;
    const PositionsFile::Open opened = positions.open(index_file + POSITIONS_SUFFIX, stamp);
    if (opened == PositionsFile::Open::missing || opened == PositionsFile::Open::other_run) {
        std::fprintf(out, "# Word positions: %s %s\n", positions.path().c_str(),
                     opened == PositionsFile::Open::missing ? "is missing" : "belongs to another run");
        return;
    }
    if (opened == PositionsFile::Open::ok) damage = dump_positions(positions, out);
    if (!damage.empty() || opened == PositionsFile::Open::damaged)
        fatal_error("The word positions file \"" + positions.path() + "\" is damaged " + positions.damage() + ".");
}

namespace {

// Calls `take` with the path of each file record until it returns true;
// false when the file cannot be read as a sound index file.
template <typename Take>
bool read_record_paths(const std::string& index_file, Take take) {
    IndexFile file;
    if (!file.open(index_file) || !is_index_file(file)) return false;
    IndexReader reader(file);
    const long file_count = reader.count_files();
    if (!reader.sections_sound()) return false;
    if (file_count == 0) return true;
    reader.load_offsets();
    reader.load_file_offsets();
    if (!reader.file_offsets_sound(file_count)) return false;
    for (long number = 1; number <= file_count; ++number) {
        std::string line = reader.file_record(number, nullptr);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (take(record_line_path(line))) break;
    }
    return true;
}

}  // namespace

bool index_holds_path(const std::string& index_file, const std::string& path) {
    bool held = false;
    read_record_paths(index_file, [&](const std::string& recorded) { return held = recorded == path; });
    return held;
}

bool index_record_paths(const std::string& index_file, StringList& paths) {
    paths.clear();
    const bool sound = read_record_paths(index_file, [&](std::string recorded) {
        paths.push_back(std::move(recorded));
        return false;
    });
    if (!sound) paths.clear();
    return sound;
}

StringList index_header_lines(const std::string& index_file) {
    IndexFile file;
    if (!file.open(index_file) || !is_index_file(file)) return {};
    AnswerCollector collector;
    collector.index_begins(index_file);
    copy_index_header(file, collector);
    StringList lines = collector.answer().indexes.back().header_lines;
    for (std::string& line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return lines;
}

}  // namespace fyndo
