// driver/run_messages.cpp — the program's messages, byte for byte, for the
// events of a run (support/run_listener.h).
#include "driver/run_messages.h"

#include "config/settings.h"
#include "support/support.h"

#include <cstdio>
#include <cstring>

namespace fyndo {

namespace {

// Zero takes the plural ending too.
const char* plural(long n) { return n == 1 ? "" : "s"; }

// Stops at the first zero byte of the text and adds no newline.
void print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// "no unique words indexed.", "1 file indexed.", "2 files indexed.".
void print_indexed(long count, const char* what) {
    if (count)
        std::printf("%ld %s%s indexed.\n", count, what, plural(count));
    else
        std::printf("no %ss indexed.\n", what);
}

// "no redundant words.", "1 redundant word.", "2 redundant words." (no line end).
void print_redundant(long count, const char* what) {
    if (count == 0)
        std::printf("no redundant %ss.", what);
    else
        std::printf("%ld redundant %s%s.", count, what, plural(count));
}

}  // namespace

// Until settings are attached, the verbosity is that of a default Settings.
int RunMessages::verbosity() const { return settings_ ? settings_->verbosity : Settings{}.verbosity; }

void RunMessages::warn(const std::string& text, FlushStdout flush) {
    // The order matters when both streams share a terminal: the progress line goes first, so that
    // neither the flushed output nor the message lands in it. Standard output is then flushed
    // before the message, which keeps the two in the order they were produced.
    progress_.erase_line();
    if (flush == FlushStdout::yes) std::fflush(stdout);
    std::fprintf(stderr, "fyndo: %s\n", text.c_str());
}

void RunMessages::fatal(const std::string& message) {
    warn(message, FlushStdout::yes);
    // Pushes the message out at once, even if standard error has been given a buffer.
    std::fflush(stderr);
}

void RunMessages::bad_directive(int line_number, std::string_view line) {
    std::printf("Bad directive on line #%d: ", line_number);
    // The line is written by its length, as a string_view need not end in a zero. No newline is
    // added here.
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void RunMessages::warning(std::string_view text, bool in_order) {
    // Without in_order, standard output is left unflushed, so the warning may appear ahead of
    // lines printed earlier.
    warn(std::string(text), in_order ? FlushStdout::yes : FlushStdout::no);
}

// The walk.

void RunMessages::root_begins(std::string_view root, bool directory) {
    if (verbosity() >= 2)
        print(std::string(directory ? "\nChecking dir \"" : "\nChecking file \"") + std::string(root) + "\"...\n");
}

void RunMessages::subdirectory_begins(std::string_view path) {
    // At 3 the directory is a heading, set off by a blank line, for the entries that file_indexed
    // prints below it. At 2 it is a line of its own, and at 4 nothing is said, although
    // root_begins still speaks there.
    if (verbosity() == 3)
        print("\nIn dir \"" + std::string(path) + "\":\n");
    else if (verbosity() == 2)
        print("Checking dir \"" + std::string(path) + "\"...\n");
}

void RunMessages::directory_entered(std::string_view path) { progress_.enter_directory(path); }

void RunMessages::file_indexed(std::string_view path, int words, bool binary) {
    // Speaks at exactly 3, not from 3 up. A binary file of 12 words gives "  a.pdf (binary, 12
    // words)", with the directory part of the path left out.
    if (verbosity() != 3) return;
    const std::string name = base_name(path);
    const char* note = binary ? "binary, " : "";
    if (words)
        std::printf("  %s (%s%d words)\n", name.c_str(), note, words);
    else
        std::printf("  %s (%sno words)\n", name.c_str(), note);
    // Shows the file as soon as it is done, even when standard output is a buffered pipe or file.
    std::fflush(stdout);
}

void RunMessages::entry_skipped(std::string_view path, int error) {
    // `error` is an errno value, turned into words by strerror. The inner c_str() ends the path at
    // its first zero byte.
    warn("Skipped \"" + std::string(std::string(path).c_str()) + "\" (" + std::strerror(error) + ").",
         FlushStdout::yes);
}

void RunMessages::filter_failed(std::string_view path, std::string_view reason) {
    warn("Couldn't filter \"" + std::string(path) + "\" (" + std::string(reason) + "); indexed by its name only.",
         FlushStdout::yes);
}

// The crawl.

void RunMessages::url_begins(std::string_view url, int depth) {
    if (verbosity() < 2) return;
    std::printf("retrieving %s (%d)...\n", std::string(url).c_str(), depth);
    // Written out before the fetch, so that a slow server's URL can be seen while the run waits
    // for it.
    std::fflush(stdout);
}

void RunMessages::url_fetching(std::string_view url) { progress_.fetch_url(url); }

void RunMessages::page_indexed(std::string_view, int words) {
    // Like file_indexed, speaks at exactly 3, while url_begins speaks from 2 up. The page is not
    // named, as the "retrieving" line has already done so.
    if (verbosity() != 3) return;
    if (words == 0)
        std::printf(" (no words)\n");
    else
        std::printf(" (%d words)\n", words);
    std::fflush(stdout);
}

void RunMessages::url_skipped(std::string_view url, UrlSkip why) {
    if (verbosity() != 3) return;
    const char* reason = "";
    switch (why) {
    case UrlSkip::already_indexed: reason = "Already indexed."; break;
    case UrlSkip::wrong_server: reason = "Wrong method or server."; break;
    case UrlSkip::too_deep: reason = "Too deep."; break;
    case UrlSkip::wrong_suffix:
        // This one has always been said with a single space.
        std::printf("Skipping %s: %s\n", std::string(url).c_str(), "Wrong suffix.");
        // Returns early because the common line below puts two spaces after the colon.
        return;
    case UrlSkip::disallowed: reason = "URL disallowed by robots.txt."; break;
    case UrlSkip::too_many_redirections: reason = "Too many redirections."; break;
    }
    std::printf("Skipping %s:  %s\n", std::string(url).c_str(), reason);
}

void RunMessages::wait_for_server(std::string_view server, std::chrono::steady_clock::time_point until) {
    // This call blocks until the time has come, whether or not a progress line is shown, so it
    // must not be skipped on a quiet run.
    progress_.wait_for_server(server, until);
}

void RunMessages::server_wait(std::string_view server, std::chrono::steady_clock::time_point until) {
    // Returns at once, unlike wait_for_server; the caller goes on working and calls again to bring
    // the count up to date.
    progress_.show_wait(server, until);
}

void RunMessages::document_read(long bytes) { progress_.document_done(bytes); }

// The index run after its walk.

void RunMessages::update_without_record(std::string_view index) {
    if (verbosity() > 0)
        std::printf("%s\n", ("\"" + std::string(index) + "\" has no update record: every file is read again.").c_str());
}

// After this the progress shows nothing, so the stage messages that follow need not erase it, and
// later progress events have no effect.
void RunMessages::walk_ended() { progress_.finish(); }

void RunMessages::common_words_begin(const UpdateCounts* update) {
    // `update` is null when there are no update counts to report. With counts, the line reads for
    // example "1 file kept, 2 read again, 0 added, 3 removed."
    if (verbosity() <= 0) return;
    if (verbosity() > 1) std::printf("\n");
    if (update)
        std::printf("%ld file%s kept, %ld read again, %ld added, %ld removed.\n", update->kept, plural(update->kept),
                    update->read_again, update->added, update->removed);
    std::printf("Removing very common words... ");
    // The text has no newline yet, so it needs the flush to be seen during the work;
    // common_words_removed completes the line.
    std::fflush(stdout);
}

void RunMessages::common_words_removed(long count, const std::vector<std::string>& new_stop_words) {
    if (verbosity() <= 0) return;
    if (count) {
        std::printf("%ld word%s removed.\n", count, plural(count));
        // Counts the listed words, not `count`: 5 words may be removed of which 2 are listed here.
        // Each listed word, the last included, is followed by a comma and a space.
        std::printf("%d words removed not in common words array:\n", static_cast<int>(new_stop_words.size()));
        for (const std::string& word : new_stop_words) std::printf("%s, ", word.c_str());
        std::printf("\n");
    } else {
        std::printf("no words removed.\n");
    }
}

void RunMessages::word_section_begins() {
    if (verbosity() <= 0) return;
    std::printf("Writing main index... ");
    // Flushed for the same reason as the common-words line; words_indexed ends this one.
    std::fflush(stdout);
}

// Tests no verbosity, so whatever is passed in gets printed; the caller decides whether to call.
// The lines bring their own newlines.
void RunMessages::location_lines(std::string_view lines) { std::fwrite(lines.data(), 1, lines.size(), stdout); }

void RunMessages::words_indexed(long unique_words) {
    if (verbosity() > 0) print_indexed(unique_words, "unique word");
}

void RunMessages::file_section_begins() {
    if (verbosity() <= 0) return;
    std::printf("Writing file index... ");
    // Left open until files_indexed adds the count and the newline.
    std::fflush(stdout);
}

void RunMessages::files_indexed(long files) {
    if (verbosity() > 0) print_indexed(files, "file");
}

// A merge says its stages at every verbosity but 0.

void RunMessages::merge_stage(MergeStage stage) {
    // Tests for 0 exactly, so a negative verbosity speaks here, while the index stages above are
    // silent for it.
    if (verbosity() == 0) return;
    const char* text = "";
    switch (stage) {
    case MergeStage::counting_files: text = "Counting files... "; break;
    case MergeStage::reading_stop_words: text = "Reading stopwords..."; break;
    // Starts with a newline because the text before it may have left its line open, as "Reading
    // stopwords..." and the redundant counts do. The text for reading_stop_words needs none after
    // merge_files_counted, which ends its line.
    case MergeStage::reading_file_info: text = "\nReading file info..."; break;
    case MergeStage::merging_words: text = "\nMerging words... "; break;
    case MergeStage::merging_file_info: text = "\nMerging file info... "; break;
    case MergeStage::done: text = "\nDone.\n"; break;
    }
    std::fputs(text, stdout);
}

void RunMessages::merge_files_counted(long files) {
    if (verbosity() != 0) std::printf("%ld files.\n", files);
}

void RunMessages::merge_redundant_words(long words) {
    // Leaves the line open, for instance after "2 redundant words."; the newline at the start of a
    // later stage text closes it.
    if (verbosity() != 0) print_redundant(words, "word");
}

void RunMessages::merge_redundant_files(long files) {
    // Ends without a newline as well, so "\nDone.\n" begins on a fresh line.
    if (verbosity() != 0) print_redundant(files, "file");
}

}  // namespace fyndo
