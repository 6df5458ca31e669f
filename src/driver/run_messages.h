// driver/run_messages.h — what the program says besides its answer: the
// messages of a run's events on standard output at the run's verbosity, the
// progress line on the terminal and the lines on standard error.  One
// RunMessages serves one run of the program; it is the listener the driver
// gives to everything below it.
#pragma once

#include "driver/progress.h"
#include "support/run_listener.h"

#include <string>

namespace fyndo {

struct Settings;

class RunMessages final : public RunListener {
public:
    // Whether standard output is flushed before a line on standard error, so
    // that a caller reading both through one pipe sees them in the order
    // they were made.
    enum class FlushStdout { no, yes };

    RunMessages() = default;
    // Following these settings from the start.
    explicit RunMessages(const Settings& settings) : settings_(&settings) {}

    // The messages follow the verbosity of these settings from now on (they
    // must live as long, or until the next call); without settings, that of
    // the defaults.
    void follow(const Settings* settings) { settings_ = settings; }

    // The run's progress line; it shows nothing until show_on is called.
    Progress& progress() { return progress_; }

    // Writes "fyndo: <text>" and a newline on standard error, after erasing
    // the progress line (and after flushing standard output when asked).
    void warn(const std::string& text, FlushStdout flush);
    // The report of the error that ends the run: the progress line erased,
    // standard output flushed, "fyndo: <message>" on standard error, flushed.
    void fatal(const std::string& message);

    void bad_directive(int line_number, std::string_view line) override;
    void warning(std::string_view text, bool in_order) override;
    void root_begins(std::string_view root, bool directory) override;
    void subdirectory_begins(std::string_view path) override;
    void directory_entered(std::string_view path) override;
    void file_indexed(std::string_view path, int words, bool binary) override;
    void entry_skipped(std::string_view path, int error) override;
    void filter_failed(std::string_view path, std::string_view reason) override;
    void url_begins(std::string_view url, int depth) override;
    void url_fetching(std::string_view url) override;
    void page_indexed(std::string_view url, int words) override;
    void url_skipped(std::string_view url, UrlSkip why) override;
    void wait_for_server(std::string_view server, std::chrono::steady_clock::time_point until) override;
    void server_wait(std::string_view server, std::chrono::steady_clock::time_point until) override;
    void document_read(long bytes) override;
    void update_without_record(std::string_view index) override;
    void walk_ended() override;
    void common_words_begin(const UpdateCounts* update) override;
    void common_words_removed(long count, const std::vector<std::string>& new_stop_words) override;
    void word_section_begins() override;
    void location_lines(std::string_view lines) override;
    void words_indexed(long unique_words) override;
    void file_section_begins() override;
    void files_indexed(long files) override;
    void merge_stage(MergeStage stage) override;
    void merge_files_counted(long files) override;
    void merge_redundant_words(long words) override;
    void merge_redundant_files(long files) override;

private:
    int verbosity() const;

    const Settings* settings_ = nullptr;
    Progress progress_;
};

}  // namespace fyndo
