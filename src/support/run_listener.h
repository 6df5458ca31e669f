// support/run_listener.h — what a run tells as it goes, besides its result.
//
// Below the driver nothing writes to standard output or standard error: the
// configuration reader, the sources, the indexing run, the index writer and
// the merge tell what happens as typed events to the RunListener their
// caller gives, in the order it happens (the walk's events on the walk's
// thread, in walk order, whatever the number of parser threads).  The
// driver's listener (driver/run_messages.h) turns them into the program's
// messages at the run's verbosity and draws the progress line; fyndo-web,
// the tests and the fuzz targets give their own.  RunListener itself hears
// nothing: each event does nothing unless a listener overrides it (but
// wait_for_server, which sleeps).
//
// A new message is a new event here, the call that tells it, and its text
// in the driver's listener.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// What an update run did with the files it walked.
struct UpdateCounts {
    long kept = 0;       // committed from the record, not opened
    long read_again = 0; // recorded, but changed (or not to be trusted)
    long added = 0;      // not recorded
    long removed = 0;    // recorded, not met by the walk
};

// Why a crawl leaves a URL out.
enum class UrlSkip { already_indexed, wrong_server, too_deep, wrong_suffix, disallowed, too_many_redirections };

// The stages of a two-input merge, in order.
enum class MergeStage { counting_files, reading_stop_words, reading_file_info, merging_words, merging_file_info, done };

class RunListener {
public:
    RunListener() = default;
    RunListener(const RunListener&) = delete;
    RunListener& operator=(const RunListener&) = delete;
    virtual ~RunListener() = default;

    // A configuration file's line that no directive takes: its number (from
    // 1) and its text up to its first 0 byte (with its line end, when the
    // line had one there).
    virtual void bad_directive(int /*line_number*/, std::string_view /*line*/) {}

    // Something worth saying that does not stop the run.  `in_order`: it
    // belongs after what the run has said on standard output so far (the
    // driver flushes that first).
    virtual void warning(std::string_view /*text*/, bool /*in_order*/) {}

    // The file-system walk.  A root is a directory or a file; a directory
    // met in the walk is announced before it is walked (it may then prove
    // walked already or unreadable), and entered once it is walked.
    virtual void root_begins(std::string_view /*root*/, bool /*directory*/) {}
    virtual void subdirectory_begins(std::string_view /*path*/) {}
    virtual void directory_entered(std::string_view /*path*/) {}
    // A file handed to the run, in its turn: the words counted in it
    // (binary: only its name was indexed, BinaryFiles name-only).
    virtual void file_indexed(std::string_view /*path*/, int /*words*/, bool /*binary*/) {}
    // A file or directory that cannot be read, with the errno value why.
    virtual void entry_skipped(std::string_view /*path*/, int /*error*/) {}
    // A file whose FileFilter failed: it is indexed by its name only.
    virtual void filter_failed(std::string_view /*path*/, std::string_view /*reason*/) {}

    // The crawl: a URL taken from the queue (before its server's robots
    // file is read), the fetch itself, a page indexed, a URL left out.
    virtual void url_begins(std::string_view /*url*/, int /*depth*/) {}
    virtual void url_fetching(std::string_view /*url*/) {}
    virtual void page_indexed(std::string_view /*url*/, int /*words*/) {}
    virtual void url_skipped(std::string_view /*url*/, UrlSkip /*why*/) {}
    // The crawl must wait for the server until `until` before its next
    // fetch.  Sleeps until then; a listener that shows the wait sleeps as
    // well.
    virtual void wait_for_server(std::string_view server, std::chrono::steady_clock::time_point until);
    // The same for a crawl that does other work meanwhile: nothing sleeps;
    // a listener that shows the wait shows it until `until` has passed.
    virtual void server_wait(std::string_view /*server*/, std::chrono::steady_clock::time_point /*until*/) {}

    // A document of `bytes` bytes was read (walk and crawl).
    virtual void document_read(long /*bytes*/) {}

    // An index run after its walk.  An update that finds no record to
    // trust says so first (every file is then read); `update` is null for
    // a run that is no update.
    virtual void update_without_record(std::string_view /*index*/) {}
    virtual void walk_ended() {}
    virtual void common_words_begin(const UpdateCounts* /*update*/) {}
    // How many words were made stop words as very common, and those of
    // them that were no stop words before, in word order.
    virtual void common_words_removed(long /*count*/, const std::vector<std::string>& /*new_stop_words*/) {}
    virtual void word_section_begins() {}
    // Verbosity 4: lines telling each location written (a word's file,
    // weight, rank and counts), whole lines, in word order.
    virtual void location_lines(std::string_view /*lines*/) {}
    virtual void words_indexed(long /*unique_words*/) {}
    virtual void file_section_begins() {}
    virtual void files_indexed(long /*files*/) {}

    // A merge of two index files: each stage as it begins, then the files
    // counted, the words and files found in both inputs.
    virtual void merge_stage(MergeStage /*stage*/) {}
    virtual void merge_files_counted(long /*files*/) {}
    virtual void merge_redundant_words(long /*words*/) {}
    virtual void merge_redundant_files(long /*files*/) {}
};

}  // namespace fyndo
