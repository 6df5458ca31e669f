// support/temporaries.cpp — the record of temporaries and its exit and
// signal handlers.
#include "support/temporaries.h"

#include "support/support.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace fyndo {

namespace {

constexpr int CAPACITY = 16;
// The signals whose default action ends the process and that a run can be
// sent or meet: SIGPIPE when its output's reader has gone ("fyndo -i DIR |
// head -3"), SIGXCPU at a CPU-time limit.
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU};

// A slot is free while its path is null.  The path is a copy made when the
// item was recorded; taking it out of the slot is one atomic exchange, so
// the handler and the program never remove one item twice.
struct Slot {
    std::atomic<char*> path{nullptr};
    bool is_folder = false;
};
// The signal handler's record: the temporaries to remove, and how many
// threads are making a file and recording it, under an EndSignalsHeld
// (their own signals are held back, but a signal sent to the process may be
// taken by another thread, whose handler waits for them).
struct Record {
    Slot slots[CAPACITY];
    std::atomic<int> recordings{0};
};
Record record;

// A helper's place, owned by one HelperProcess at a time.  Its target is
// what a signal kills: 0 for nothing, STARTING while the helper is being
// started, a process id, or a process group's id negated (as kill() takes
// it).
constexpr pid_t STARTING = -1;
struct HelperSlot {
    std::atomic<bool> claimed{false};
    std::atomic<pid_t> target{0};
};
HelperSlot helpers[HELPER_CAPACITY];

static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler needs lock-free slots");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free count");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs lock-free process ids");
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs lock-free helper slots");

// Kills every helper held.  A helper that another thread is starting is
// waited for (two seconds at most): its thread holds the signals back and
// records it as soon as it runs.
void stop_helpers() {
    for (HelperSlot& helper : helpers) {
        for (int waits = 0; helper.target.load() == STARTING && waits < 2000; ++waits) {
            struct timespec pause {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
        const pid_t target = helper.target.exchange(0);
        if (target > 0) {
            ::kill(target, SIGKILL);
            while (::waitpid(target, nullptr, 0) < 0 && errno == EINTR) {
            }
        } else if (target < STARTING) {
            ::kill(target, SIGKILL);
        }
    }
}

sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : END_SIGNALS) sigaddset(&set, sig);
    return set;
}

void remove_path(const char* path, bool is_folder) {
    if (is_folder)
        ::rmdir(path);
    else
        ::unlink(path);
}

// Removes every recorded file, then every recorded folder.  The copies are
// freed only outside a signal handler.
void remove_all(bool in_handler) {
    for (bool folders : {false, true}) {
        for (Slot& slot : record.slots) {
            if (slot.is_folder != folders || !slot.path.load()) continue;
            if (char* path = slot.path.exchange(nullptr)) {
                remove_path(path, folders);
                if (!in_handler) delete[] path;
            }
        }
    }
}

void remove_all_at_exit() { remove_all(false); }

extern "C" void remove_all_on_signal(int sig) {
    stop_helpers();
    // A file another thread has made but not yet recorded would be left:
    // wait for it (two seconds at most).
    for (int waits = 0; record.recordings.load() > 0 && waits < 2000; ++waits) {
        struct timespec pause {0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    remove_all(true);
    // Ends the process by the same signal, as if it had never been caught.
    std::signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    std::raise(sig);
}

}  // namespace

void install_temporaries_cleanup() {
    std::atexit(remove_all_at_exit);
    for (int sig : END_SIGNALS) {
        struct sigaction action {};
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = remove_all_on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : END_SIGNALS) sigaddset(&action.sa_mask, other);
        ::sigaction(sig, &action, nullptr);
    }
}

TemporaryId record_temporary(const std::string& path, bool is_folder) {
    for (int i = 0; i < CAPACITY; ++i) {
        Slot& slot = record.slots[i];
        if (slot.path.load()) continue;
        slot.is_folder = is_folder;
        // A copy the signal handler can use as it is; running out of memory
        // here ends the run like any other allocation.
        char* copy = new char[path.size() + 1];
        std::memcpy(copy, path.c_str(), path.size() + 1);
        slot.path.store(copy);
        return i + 1;
    }
    fatal_error("Too many temporary files.");
}

void release_temporary(TemporaryId id) {
    if (id < 1 || id > CAPACITY) return;
    delete[] record.slots[id - 1].path.exchange(nullptr);
}

void remove_temporary(TemporaryId id) {
    if (id < 1 || id > CAPACITY) return;
    Slot& slot = record.slots[id - 1];
    if (char* path = slot.path.exchange(nullptr)) {
        remove_path(path, slot.is_folder);
        delete[] path;
    }
}

EndSignalsHeld::EndSignalsHeld() {
    const sigset_t held = end_signals();
    held_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
    record.recordings.fetch_add(1);
}

EndSignalsHeld::~EndSignalsHeld() {
    record.recordings.fetch_sub(1);
    if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int make_marked_temporary(const std::string& head, std::string& path, TemporaryId& id, bool& locked) {
    const std::string pattern = head + "XXXXXX" + TEMPORARY_MARK;
    constexpr int MARK_SIZE = sizeof TEMPORARY_MARK - 1;
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        EndSignalsHeld held;  // until the file is recorded
        const int fd = ::mkostemps(name.data(), MARK_SIZE, O_CLOEXEC);
        if (fd < 0) return -1;
        locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct stat named, open;
        const bool there = ::lstat(name.data(), &named) == 0 && ::fstat(fd, &open) == 0 &&
                           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
        if ((!locked && errno == EWOULDBLOCK) || !there) {
            ::close(fd);  // a clean-up holds it and removes it
            continue;
        }
        path = name.data();
        id = record_temporary(path);
        return fd;
    }
    errno = 0;
    return -1;
}

HelperProcess::HelperProcess(Kind kind) : kind_(kind), slot_(-1) {
    const sigset_t held = end_signals();
    holding_signals_ = ::pthread_sigmask(SIG_BLOCK, &held, &unheld_mask_) == 0;
    if (!holding_signals_) sigemptyset(&unheld_mask_);
    for (int i = 0; i < HELPER_CAPACITY && slot_ < 0; ++i) {
        bool free = false;
        if (helpers[i].claimed.compare_exchange_strong(free, true)) {
            slot_ = i;
            helpers[i].target.store(STARTING);
        }
    }
    if (slot_ < 0) {
        if (holding_signals_) ::pthread_sigmask(SIG_SETMASK, &unheld_mask_, nullptr);
        fatal_error("Too many helper processes.");
    }
}

HelperProcess::~HelperProcess() {
    hold(0);
    helpers[slot_].claimed.store(false);
}

void HelperProcess::hold(pid_t pid) {
    helpers[slot_].target.store(pid <= 0 ? 0 : kind_ == Kind::Group ? -pid : pid);
    if (holding_signals_) {
        holding_signals_ = false;
        ::pthread_sigmask(SIG_SETMASK, &unheld_mask_, nullptr);
    }
}

void HelperProcess::release() { helpers[slot_].target.store(0); }

}  // namespace fyndo
