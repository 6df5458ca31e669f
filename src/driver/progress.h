// driver/progress.h — the progress line of an indexing run on a terminal.
// While a run walks its roots, one line on standard error shows the documents
// and megabytes indexed so far, the rate and where the run is (the directory
// being walked, the URL being fetched, or the wait for a server).  The line is
// rewritten in place ("\r", then erase to the end of the line), at most ten
// times a second, cut to the terminal's width and erased when the walk ends.
// A Progress that shows nothing costs one test per hook.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace fyndo {

class Progress {
public:
    using Clock = std::chrono::steady_clock;
    using ClockFunction = Clock::time_point (*)();

    // The least time between two drawings of the line.
    static constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};

    // A progress that shows nothing.
    Progress() = default;
    // A progress shown on the terminal open as fd, reading the time from
    // `now` (tests give their own clock).
    explicit Progress(int fd, ClockFunction now = Clock::now) { show_on(fd, now); }
    // Erases the line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // True when an index run at this verbosity shows the line: standard error
    // is a terminal, the run is not quiet (verbosity 0), and above verbosity 1
    // standard output is no terminal (its own lines would break into the line).
    static bool wanted(int verbosity);

    bool shown() const { return fd_ >= 0; }
    // From now on the line is shown on the terminal open as fd (none: -1),
    // counting from zero.
    void show_on(int fd, ClockFunction now = Clock::now);

    // The walk entered a directory / the crawl is about to fetch a URL.
    void enter_directory(std::string_view path) { set_place(path); }
    void fetch_url(std::string_view url) { set_place(url); }
    // A document of `bytes` bytes was parsed.
    void document_done(long bytes);
    // Sleeps until `until`; meanwhile the line says that the run waits for
    // the server and how many seconds are left.  Sleeps just the same when
    // nothing is shown.
    void wait_for_server(std::string_view server, Clock::time_point until);
    // The same without sleeping, for a run that does other work meanwhile:
    // the line says that the run waits for the server, and how long; once
    // `until` has passed, its next drawing shows the place again.
    void show_wait(std::string_view server, Clock::time_point until);
    // Erases the line and shows nothing more.
    void finish();
    // Erases the line if it is on the terminal; the next drawing puts it
    // back.  Everything that writes a line to standard error while the line
    // may be shown calls this first (through its RunMessages), so that no
    // message starts in the middle of the line.
    void erase_line();

    // The line as it would be drawn now at the given width in columns: never
    // longer than width - 1 bytes, free of control bytes.
    std::string line_text(std::size_t width) const;

private:
    void set_place(std::string_view place);
    // Draws when no drawing was done yet or REDRAW_INTERVAL has passed.
    void maybe_draw();
    void draw(Clock::time_point now);

    int fd_ = -1;
    ClockFunction now_ = Clock::now;
    Clock::time_point start_{};
    Clock::time_point last_draw_{};
    bool drawn_ = false;
    bool on_line_ = false;      // the terminal's current line holds the text
    long documents_ = 0;
    long long bytes_ = 0;
    std::string place_;
    std::string wait_server_;   // the server waited for; empty when not waiting
    long wait_seconds_ = 0;     // whole seconds left of that wait, rounded up
};

}  // namespace fyndo
