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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace fyndo {

namespace {

// What the word positions of a run may hold in memory before a sorted run
// is written out.
constexpr std::size_t POSITION_MEMORY = std::size_t{24} << 20;

// What an update starts from: the record of the index it replaces, when
// there is one to trust.
struct UpdateBasis {
    std::unique_ptr<UpdateRecord> record;
    long long record_start = 0;
};

// Checks the index an update replaces and reads its record.  Everything
// that makes the update impossible ends the run here, before anything is
// written.
UpdateBasis read_update_basis(const Settings& settings, const IndexingDataSource& source, const std::string& index,
                              RunListener& listener) {
    UpdateBasis basis;
    const std::string quoted = "\"" + index + "\"";
    const bool crawl = std::string(source.id) != data_sources[0].id;
    struct stat status;
    if (::stat(index.c_str(), &status) != 0 && errno == ENOENT) return basis;
    IndexFile file;
    if (!file.open(index))
        fatal_error("Couldn't open the index file " + quoted + " to update it (" + file.open_failure() + ").");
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
        const bool crawled = first.compare(0, 7, "http://") == 0 || first.compare(0, 8, "https://") == 0;
        if (crawled && !crawl) fatal_error(quoted + " was made by a crawl; update it with -S http.");
        if (!crawled && crawl) fatal_error(quoted + " was made from files; -u with -S http updates a crawled index.");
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
        listener.update_without_record(index);
        return basis;
    }
    UpdateStamp stamp;
    if (!UpdateStamp::parse(stamp_text, stamp))
        fatal_error("The index file " + quoted + " is damaged (its update line); -u does not update it.");
    const std::string record_name = index + UPDATE_RECORD_SUFFIX;
    // Opened only when it is a regular file: a named pipe would block.
    const int record_fd = open_regular_file(record_name);
    UpdateRecord::File in(record_fd < 0 ? nullptr : ::fdopen(record_fd, "rb"), std::fclose);
    const auto written_earlier = [&listener, &record_name] {
        listener.warning("The update record \"" + record_name + "\" was written by an earlier version of fyndo; "
                         "every file is read again.",
                         true);
    };
    // The words' settings differ.  Beside a record an earlier version
    // wrote, every file is read again (that version's digest of the same
    // directives may differ from this one's: the words are made otherwise);
    // beside this version's record, the user changed them.
    if (stamp.digest != word_settings_digest(settings)) {
        if (in && UpdateRecord::of_earlier_form(in.get())) {
            written_earlier();
            return basis;
        }
        fatal_error(quoted + " was made with other settings for words and records (WordCharacters, stemming, "
                    "meta names, IgnoreWords, NoContents...); index it again without -u.");
    }
    if (!in) {
        const int error = errno;
        if (record_fd >= 0) ::close(record_fd);
        if (error != ENOENT)
            fatal_error("Couldn't open the update record \"" + record_name + "\" (" +
                        (error ? std::strerror(error) : not_regular_reason(record_name)) + ").");
        listener.warning("The update record \"" + record_name + "\" is missing; every file is read again.", true);
        return basis;
    }
    auto record = std::make_unique<UpdateRecord>();
    UpdateStamp record_stamp;
    switch (record->read(std::move(in), record_name, settings.word_characters, record_stamp)) {
    case UpdateRecord::Outcome::read:
        break;
    case UpdateRecord::Outcome::earlier_form:
        written_earlier();
        return basis;
    case UpdateRecord::Outcome::unsound:
        listener.warning("The update record \"" + record_name + "\" is damaged (a checksum does not match); "
                         "every file is read again.",
                         true);
        return basis;
    }
    if (record_stamp.id != stamp.id) {
        listener.warning("The update record \"" + record_name + "\" belongs to another run than " + quoted +
                             "; every file is read again.",
                         true);
        return basis;
    }
    if (settings.word_positions) {
        // The kept files' positions come from the index's positions file.
        const std::string positions_stamp = read_positions_stamp(file);
        PositionsFile positions;
        if (positions_stamp.empty() ||
            positions.open(index + POSITIONS_SUFFIX, positions_stamp) != PositionsFile::Open::ok) {
            listener.warning(quoted + " has no word positions file of its run; every file is read again.", true);
            return basis;
        }
    }
    basis.record = std::move(record);
    basis.record_start = stamp.start;
    return basis;
}

}  // namespace

IndexSummary build_index(const Settings& settings, const SourceSettings& source_settings,
                         const IndexRequest& request, RunListener& listener) {
    const IndexingDataSource& source = request.source ? *request.source : data_sources[0];
    // An output that cannot be written is found before the long walk, and
    // before an earlier index of that name is touched.
    check_index_target(request.index_file);
    // check_index_target removed what killed runs left of the index; what
    // they left of its update record and its word positions file goes too,
    // whether or not this run writes them.
    remove_dead_temporaries(request.index_file + UPDATE_RECORD_SUFFIX);
    remove_dead_temporaries(request.index_file + POSITIONS_SUFFIX);
    if (source.check_root)
        for (const std::string& root : request.roots) source.check_root(root);
    const long long start = static_cast<long long>(std::time(nullptr));
    UpdateBasis basis;
    if (request.update) basis = read_update_basis(settings, source, request.index_file, listener);
    IndexingRun run(settings,
                    settings.indexing_threads > 0 ? settings.indexing_threads : available_processors());
    // IndexMemory holds the word positions too: an eighth of it (from 1 MB
    // to POSITION_MEMORY), the table the rest.
    const std::size_t positions_memory =
        settings.word_positions
            ? std::min(POSITION_MEMORY, std::max(settings.index_memory / 8, std::size_t{1} << 20))
            : 0;
    if (settings.word_positions) run.keep_positions(request.index_file, positions_memory);
    run.hold_words_within(request.index_file,
                          settings.index_memory - std::min(settings.index_memory / 2, positions_memory));
    RunUpdate update;
    if (request.update) {
        UpdateSink sink(run, basis.record.get(), basis.record_start, start,
                        !source_settings.file_rules.title_contains.empty());
        source.index_roots(request.roots, settings, source_settings, sink, listener);
        update.record = basis.record.get();
        update.counts = sink.counts();
    } else {
        source.index_roots(request.roots, settings, source_settings, run, listener);
    }
    listener.walk_ended();
    return write_run_index(settings, run, request.index_file, start, request.update ? &update : nullptr, listener);
}

void Searcher::run(const SearchRequest& request, AnswerSink& sink) const {
    Search(settings_, kept_).run(request, sink);
}

// The same search as with a sink: the collector takes the calls and gives the whole answer back at
// the end.
SearchAnswer Searcher::run(const SearchRequest& request) const {
    AnswerCollector collector;
    run(request, collector);
    return collector.answer();
}

void merge_index_files(const Settings& settings, const StringList& inputs, const std::string& output,
                       RunListener& listener, const MergeOptions& options) {
    MergeRun(settings, inputs, output, options).run(listener);
}

void dump_index(const Settings& settings, const std::string& index_file, std::FILE* out) {
    IndexFile file;
    if (!file.open(index_file))
        fatal_error("Couldn't open the index file \"" + index_file + "\"" +
                    (file.refused() ? " (" + file.open_failure() + ")" : std::string()) + ".");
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
    // An index without files is sound and has no paths to give, so the offsets are not loaded.
    if (file_count == 0) return true;
    reader.load_offsets();
    reader.load_file_offsets();
    if (!reader.file_offsets_sound(file_count)) return false;
    for (long number = 1; number <= file_count; ++number) {
        std::string line = reader.file_record(number, nullptr);
        // The newline that ends a record must not become part of its path.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // Stopping early is still a success; false is kept for files that cannot be read.
        if (take(record_line_path(line))) break;
    }
    return true;
}

}  // namespace

bool index_holds_path(const std::string& index_file, const std::string& path) {
    bool held = false;
    // The assignment inside the return both keeps the result and stops the walk at the first
    // match. The result of read_record_paths is not used, so an unreadable index counts as not
    // holding the path.
    read_record_paths(index_file, [&](const std::string& recorded) { return held = recorded == path; });
    return held;
}

bool index_record_paths(const std::string& index_file, StringList& paths) {
    paths.clear();
    const bool sound = read_record_paths(index_file, [&](std::string recorded) {
        paths.push_back(std::move(recorded));
        // False asks for the next record, so that all paths are gathered.
        return false;
    });
    if (!sound) paths.clear();
    return sound;
}

StringList index_header_lines(const std::string& index_file) {
    IndexFile file;
    if (!file.open(index_file) || !is_index_file(file)) return {};
    AnswerCollector collector;
    // Opens an entry in the collector for this index; the header lines go there, and
    // indexes.back() below needs it to exist.
    collector.index_begins(index_file);
    copy_index_header(file, collector);
    StringList lines = collector.answer().indexes.back().header_lines;
    // Takes every newline and carriage return off the end, so "# Name: x\r\n" becomes "# Name: x".
    for (std::string& line : lines)
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return lines;
}

}  // namespace fyndo
