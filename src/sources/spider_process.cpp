// sources/spider_process.cpp — starting, asking and stopping a spider script
// that speaks the line protocol.
#include "sources/spider_process.h"

#include "support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

// Keeps one perl script running as a child at the far end of a socket pair, sends it one request
// at a time and gathers the answer as its bytes come in. A child is spawned by start, ask sends a
// request and sets up a fresh reader, and read_available feeds that reader until the answer is
// whole, when take_answer hands it over. A failure with a running child ends in stop, which closes
// the socket and reaps the child, so that a later start can spawn another.
extern char** environ;

namespace fyndo {

namespace {

constexpr std::size_t READ_BLOCK = 1 << 16;
// How long a script that closed its output may take to exit on its own
// before it is killed.
constexpr auto EXIT_GRACE = std::chrono::seconds(1);

}  // namespace

LineSpider::~LineSpider() {
    if (running()) stop(true);
}

bool LineSpider::start(const std::string& script) {
    if (running()) return true;
    problem_.clear();
    trouble_ = Trouble::none;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        fail(Trouble::not_started, std::string("no socket for the spider script: ") + std::strerror(errno));
        return false;
    }
    std::string perl = "perl", script_path = script, argument(SPIDER_PROTOCOL_ARGUMENT);
    std::vector<char*> argv = {perl.data(), script_path.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag, so the script keeps descriptors 0 and 1
    // while both original ends close at exec. The parent drops its own pair[1] after the spawn;
    // were it left open, reads here would not see end of file when the script ends.
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    keep_child_status_readable();
    helper_ = std::make_unique<HelperProcess>();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Gives the child this mask instead of the one it would inherit from the calling thread; it
    // takes effect only with the POSIX_SPAWN_SETSIGMASK flag.
    posix_spawnattr_setsigmask(&attributes, &helper_->unheld_mask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // The error number comes back as the result, not in errno, hence strerror(failed) below.
    int failed = posix_spawnp(&pid, perl.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pair[1]);
    helper_->hold(failed ? 0 : pid);
    if (failed) {
        helper_.reset();
        ::close(pair[0]);
        fail(Trouble::not_started, std::string("perl could not be started: ") + std::strerror(failed));
        return false;
    }
    pid_ = pid;
    // Only this end is made non-blocking; the script's end has its own status flags and stays an
    // ordinary blocking one.
    fd_ = pair[0];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    busy_ = false;
    return true;
}

bool LineSpider::ask(const PageRequest& request, std::size_t field_limit, Clock::time_point deadline) {
    const std::string text = spider_request_text(request);
    // Each request gets a new reader, limited to the max_size sent with it, so an answer
    // announcing a longer body counts as garbage.
    reader_ = std::make_unique<AnswerReader>(request.max_size, field_limit);
    deadline_ = deadline;
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to an ended script into an EPIPE error; without it SIGPIPE
        // could end the crawler.
        ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The socket is full because the script is not reading. The wait is cut into steps of at
        // most 100 ms so that the deadline is looked at again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (Clock::now() >= deadline) {
                fail(Trouble::overdue, "the spider script took no request");
                stop(true);
                return false;
            }
            pollfd wait{fd_, POLLOUT, 0};
            ::poll(&wait, 1, 100);
            continue;
        }
        // The other end is closed: the script has ended.
        stop(false);
        return false;
    }
    busy_ = true;
    return true;
}

LineSpider::Outcome LineSpider::read_available() {
    char block[READ_BLOCK];
    for (;;) {
        ssize_t n = ::read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Outcome::waiting;
        if (n < 0) {
            fail(Trouble::ended, std::string("the spider script could not be read: ") + std::strerror(errno));
            stop(true);
            return Outcome::failed;
        }
        // End of file: no reason is recorded here, so that stop takes it from the script's exit
        // status.
        if (n == 0) {
            stop(false);
            return Outcome::failed;
        }
        if (!busy_) {
            fail(Trouble::garbage, "the spider script wrote when nothing was asked");
            stop(true);
            return Outcome::failed;
        }
        std::size_t used = 0;
        AnswerReader::State state = reader_->feed(std::string_view(block, static_cast<std::size_t>(n)), used);
        if (state == AnswerReader::State::garbage) {
            fail(Trouble::garbage, "the spider script answered garbage (" + reader_->problem() + ")");
            stop(true);
            return Outcome::failed;
        }
        if (state == AnswerReader::State::complete) {
            // An answer must end exactly where the block does: if 500 bytes came and the answer
            // took 480, the other 20 belong to no request.
            if (used < static_cast<std::size_t>(n)) {
                fail(Trouble::garbage, "the spider script wrote more than its answer");
                stop(true);
                return Outcome::failed;
            }
            busy_ = false;
            return Outcome::answered;
        }
    }
}

// The clock is not looked at here; the caller compares it with deadline() first.
void LineSpider::stop_overdue(int seconds) {
    fail(Trouble::overdue, "the spider script ran over " + std::to_string(seconds) + " seconds");
    stop(true);
}

// Call it once, after read_available gave `answered`: the reader is dropped here and the next one
// comes with the next ask.
PageAnswer LineSpider::take_answer() {
    PageAnswer answer = reader_->take();
    reader_.reset();
    return answer;
}

void LineSpider::fail(Trouble trouble, std::string problem) {
    trouble_ = trouble;
    problem_ = std::move(problem);
}

void LineSpider::stop(bool kill_it) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int status = 0;
    if (!kill_it) {
        // It closed its end: give it a moment to exit, so that its status
        // tells why.
        const auto until = Clock::now() + EXIT_GRACE;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            // Zeroed because waitid also returns 0 when the child has not ended yet; si_pid then
            // stays 0 and tells the two cases apart.
            siginfo_t info{};
            // WNOWAIT leaves the ended child unreaped, so its pid cannot pass to another process
            // before the waitpid below.
            int done = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if (done == 0 && info.si_pid == pid_) break;
            if ((done < 0 && errno != EINTR) || Clock::now() >= until) {
                kill_it = true;
                break;
            }
            std::this_thread::sleep_for(pause);
            // The pauses run 1, 2, 4, 8, 16 and then 32 ms, where they stay.
            if (pause < std::chrono::milliseconds(20)) pause *= 2;
        }
    }
    if (kill_it) ::kill(pid_, SIGKILL);
    helper_->release();
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    helper_.reset();
    // A reason set before the stop, such as overdue or garbage, is kept; otherwise the SIGKILL
    // sent above would be reported in its place.
    if (trouble_ == Trouble::none) {
        if (WIFEXITED(status))
            fail(Trouble::ended, "the spider script ended with status " + std::to_string(WEXITSTATUS(status)));
        else
            fail(Trouble::ended, "the spider script was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    pid_ = -1;
    busy_ = false;
}

}  // namespace fyndo
