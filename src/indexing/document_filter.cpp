// indexing/document_filter.cpp — running a FileFilter and gathering its output.
#include "indexing/document_filter.h"

#include "support/temporaries.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace fyndo {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// Kills the filter's process group, lets it go and reaps the filter.
void kill_group(pid_t pid, HelperProcess& running, int& status) {
    ::kill(-pid, SIGKILL);
    running.release();
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reaps the filter, waiting until the deadline at most; then kills its
// group and reaps it.  The group is let go before the filter is reaped
// (its id could then name another group), so the end is seen first
// without reaping.  False when it had to be killed.
bool reap_by(pid_t pid, Clock::time_point deadline, HelperProcess& running, int& status) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        siginfo_t ended{};
        const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
        if (waited == 0 && ended.si_pid == pid) break;
        if (waited < 0 && errno != EINTR) {  // not ours to wait for any more
            running.release();
            return true;
        }
        if (Clock::now() >= deadline) {
            kill_group(pid, running, status);
            return false;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    running.release();
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

const FileFilter* filter_for(const std::vector<FileFilter>& filters, std::string_view path) {
    const FileFilter* found = nullptr;
    for (const FileFilter& filter : filters) {
        const std::string& suffix = filter.suffix;
        if (suffix.size() > path.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!found || suffix.size() > found->suffix.size()) found = &filter;
    }
    return found;
}

std::vector<std::string> filter_arguments(const FileFilter& filter, const std::string& path) {
    std::vector<std::string> arguments{filter.program};
    bool path_given = false;
    for (const std::string& given : filter.arguments) {
        std::string argument;
        for (std::size_t i = 0; i < given.size(); ++i) {
            if (given[i] == '%' && i + 1 < given.size() && given[i + 1] == 's') {
                argument += path;
                path_given = true;
                ++i;
            } else {
                argument += given[i];
            }
        }
        arguments.push_back(std::move(argument));
    }
    if (!path_given) arguments.push_back(path);
    return arguments;
}

FilterOutput run_filter(const FileFilter& filter, const std::string& path, int time_limit, std::size_t limit) {
    FilterOutput output;
    const std::string& program = filter.program;
    std::vector<std::string> arguments = filter_arguments(filter, path);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        output.failure = program + ": " + std::strerror(errno);
        return output;
    }
    Descriptor read_end{ends[0]}, write_end{ends[1]};
    keep_child_status_readable();

    // The pipe's write end becomes the filter's standard output; every
    // other descriptor of this process is closed in it, so it can write
    // nowhere else that this process could.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A run ended by a signal kills the filter's group first.
    HelperProcess running(HelperProcess::Kind::Group);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    running.hold(failed ? 0 : pid);
    write_end.reset();
    if (failed) {
        output.failure = program + ": " + std::strerror(failed);
        return output;
    }

    // Read until the end of the output, the limit of bytes or the deadline,
    // never waiting past the deadline.
    const auto deadline = Clock::now() + std::chrono::seconds(time_limit);
    ::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);
    bool timed_out = false, cut = false;
    std::vector<char> block(1 << 16);
    for (;;) {
        struct pollfd ready {read_end.fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, milliseconds_until(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) {
            timed_out = true;
            break;
        }
        const std::size_t room = limit - output.bytes.size();
        const ssize_t n = ::read(read_end.fd, block.data(), room < block.size() ? room : block.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        output.bytes.append(block.data(), static_cast<std::size_t>(n));
        if (output.bytes.size() >= limit) {
            cut = true;
            break;
        }
    }
    read_end.reset();

    int status = 0;
    if (timed_out || cut) {
        kill_group(pid, running, status);
    } else if (!reap_by(pid, deadline, running, status)) {
        timed_out = true;
    }
    if (cut) return output;
    if (timed_out)
        output.failure = program + " ran over " + std::to_string(time_limit) + " seconds";
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        output.failure = program + " exited with status " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        output.failure = program + " was ended by signal " + std::to_string(WTERMSIG(status));
    if (!output.failure.empty()) std::string().swap(output.bytes);
    return output;
}

}  // namespace fyndo
