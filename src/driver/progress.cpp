// driver/progress.cpp — the progress line declared in progress.h.
#include "driver/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace fyndo {

namespace {

// "\r" goes to the first column and the escape sequence erases from there to the end of the line.
// Since draw begins with it, a short line leaves nothing behind of a longer one.
constexpr std::string_view ERASE_LINE = "\r\033[K";
// Used when the terminal does not tell its size or reports zero columns.
constexpr std::size_t DEFAULT_WIDTH = 80;
constexpr std::string_view ELLIPSIS = "...";

// Writes all of text; false when the terminal cannot be written.
bool write_all(int fd, std::string_view text) {
    // A write may take only part of the text, so the rest is tried again. An interrupted write is
    // repeated; a result of zero counts as a failure, which keeps the loop from running forever.
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t terminal_width(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return DEFAULT_WIDTH;
}

// Control bytes of names and URLs would move the cursor or ring the bell.
void append_printable(std::string& line, std::string_view text) {
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Each byte gives exactly one byte, so a length measured before this call still holds
        // after it. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
        line.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
}

// The end of text that fits in `room` bytes, behind "..." when cut; a cut
// does not start inside a UTF-8 sequence.
std::string_view tail_within(std::string_view text, std::size_t room, bool& cut) {
    cut = text.size() > room;
    if (!cut) return text;
    // For a text of 30 bytes and a room of 20, 17 bytes are kept and the caller adds the three
    // dots. With a room of 3 or less nothing of the text is kept.
    std::size_t keep = room > ELLIPSIS.size() ? room - ELLIPSIS.size() : 0;
    std::string_view tail = text.substr(text.size() - keep);
    while (!tail.empty() && (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) tail.remove_prefix(1);
    return tail;
}

}  // namespace

void Progress::show_on(int fd, ClockFunction now) {
    // Must come before fd_ changes: a line still drawn has to be erased on the old terminal.
    finish();
    fd_ = fd;
    now_ = now;
    start_ = last_draw_ = Clock::time_point{};
    drawn_ = false;
    documents_ = 0;
    bytes_ = 0;
    place_.clear();
    wait_server_.clear();
    wait_seconds_ = 0;
    // The clock is read only for a line that is shown, and after now_ is set, so that start_ comes
    // from the new clock.
    if (fd_ >= 0) start_ = now_();
}

Progress::~Progress() { finish(); }

bool Progress::wanted(int verbosity) {
    if (verbosity < 1 || !::isatty(STDERR_FILENO)) return false;
    // At verbosity 1 a terminal on standard error is enough. At 3, for example, the line appears
    // only when standard output goes to a file or pipe.
    return verbosity == 1 || !::isatty(STDOUT_FILENO);
}

void Progress::document_done(long bytes) {
    if (!shown()) return;
    ++documents_;
    // A size of zero or less still counts as a document but leaves the byte total alone.
    if (bytes > 0) bytes_ += bytes;
    maybe_draw();
}

void Progress::set_place(std::string_view place) {
    if (!shown()) return;
    // The place is stored even when maybe_draw finds it too early to draw, so the next drawing
    // shows the latest one.
    place_.assign(place);
    maybe_draw();
}

void Progress::wait_for_server(std::string_view server, Clock::time_point until) {
    if (!shown()) {
        std::this_thread::sleep_until(until);
        return;
    }
    wait_server_.assign(server);
    // One drawing per second of the wait, each as the count goes down.
    for (Clock::time_point now = now_(); now < until; now = now_()) {
        // With 2.4 s left the count is 3, and the sleep below lasts until 2 s are left. It then
        // shows 2 and 1, and the last sleep ends at `until` itself. Rounding up keeps the count at
        // 1 or more while the wait lasts.
        wait_seconds_ = static_cast<long>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
        // If this drawing fails, fd_ becomes -1 but the loop goes on, so a lost terminal does not
        // shorten the wait for the server.
        draw(now);
        std::this_thread::sleep_until(until - std::chrono::seconds(wait_seconds_ - 1));
    }
    wait_server_.clear();
    maybe_draw();
}

void Progress::show_wait(std::string_view server, Clock::time_point until) {
    if (!shown()) return;
    Clock::time_point now = now_();
    if (now >= until) {
        // Nothing is drawn here; with the server cleared, line_text goes back to the place.
        wait_server_.clear();
        return;
    }
    long seconds = static_cast<long>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
    // A wait is drawn when it begins and as its count goes down.
    bool changed = wait_server_ != server || wait_seconds_ != seconds;
    wait_server_.assign(server);
    wait_seconds_ = seconds;
    // Calls draw directly, past the interval test of maybe_draw, so that a new count or server
    // shows at once.
    if (changed) draw(now);
}

void Progress::finish() {
    // Has to run while fd_ still names the terminal, because erase_line writes to it.
    erase_line();
    fd_ = -1;
}

void Progress::erase_line() {
    // Makes repeated calls harmless: only the first after a drawing writes anything.
    if (!on_line_) return;
    on_line_ = false;
    write_all(fd_, ERASE_LINE);
}

std::string Progress::line_text(std::size_t width) const {
    // The last column stays free so that the terminal does not wrap; after a wrap, "\r" would
    // return only to the start of the second row.
    const std::size_t limit = width > 1 ? width - 1 : 0;
    char counts[96];
    std::snprintf(counts, sizeof counts, "%ld document%s, %.1f MB", documents_, documents_ == 1 ? "" : "s",
                  static_cast<double>(bytes_) / 1e6);
    std::string line = counts;
    const double seconds = std::chrono::duration<double>(now_() - start_).count();
    // No rate is given in the first second, when the divisor would be close to zero. Later, 45
    // documents in 5 s give "9.0 docs/s" and 60 give "12 docs/s".
    if (seconds >= 1.0) {
        const double rate = static_cast<double>(documents_) / seconds;
        std::snprintf(counts, sizeof counts, ", %.*f docs/s", rate < 10 ? 1 : 0, rate);
        line += counts;
    }
    line += "  ";
    std::string_view place = place_;
    if (!wait_server_.empty()) {
        line += "waiting " + std::to_string(wait_seconds_) + " s for ";
        place = wait_server_;
    }
    // On a narrow terminal the counts alone fill the line, and the place is dropped. Past this
    // test limit - line.size() is at least 1, so the subtraction below cannot wrap around.
    if (line.size() >= limit) {
        line.resize(limit);
        return line;
    }
    bool cut = false;
    std::string_view tail = tail_within(place, limit - line.size(), cut);
    // With only 2 bytes left the dots are shortened to "..", and the tail is then empty, so the
    // limit still holds.
    if (cut) line += ELLIPSIS.substr(0, limit - line.size());
    append_printable(line, tail);
    return line;
}

void Progress::maybe_draw() {
    Clock::time_point now = now_();
    // The first event draws at once; later ones within the interval change only the stored values.
    if (!drawn_ || now - last_draw_ >= REDRAW_INTERVAL) draw(now);
}

void Progress::draw(Clock::time_point now) {
    std::string text(ERASE_LINE);
    text += line_text(terminal_width(fd_));
    drawn_ = true;
    last_draw_ = now;
    // Set before the write, since even a partial write leaves text on the line; a failed write
    // takes it back below.
    on_line_ = true;
    // A terminal that is gone gets nothing more.
    if (!write_all(fd_, text)) {
        fd_ = -1;
        on_line_ = false;
    }
}

}  // namespace fyndo
