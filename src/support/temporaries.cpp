// support/temporaries.cpp — the record of temporaries and its exit and
// signal handlers.
#include "support/temporaries.h"

#include "support/support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {

constexpr int CAPACITY = 16;
constexpr int END_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is free while its path is null.  The path is a copy made when the
// item was recorded; taking it out of the slot is one atomic exchange, so
// the handler and the program never remove one item twice.
struct Slot {
    std::atomic<char*> path{nullptr};
    bool is_folder = false;
};
Slot slots[CAPACITY];
std::atomic<pid_t> helper_pid{0};

static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler needs lock-free slots");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler needs a lock-free process id");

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
        for (Slot& slot : slots) {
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
    if (pid_t pid = helper_pid.exchange(0)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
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
        Slot& slot = slots[i];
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
    delete[] slots[id - 1].path.exchange(nullptr);
}

void remove_temporary(TemporaryId id) {
    if (id < 1 || id > CAPACITY) return;
    Slot& slot = slots[id - 1];
    if (char* path = slot.path.exchange(nullptr)) {
        remove_path(path, slot.is_folder);
        delete[] path;
    }
}

EndSignalsHeld::EndSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : END_SIGNALS) sigaddset(&held, sig);
    held_ = ::sigprocmask(SIG_BLOCK, &held, &previous_) == 0;
}

EndSignalsHeld::~EndSignalsHeld() {
    if (held_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

HelperProcess::HelperProcess() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : END_SIGNALS) sigaddset(&held, sig);
    holding_signals_ = ::sigprocmask(SIG_BLOCK, &held, &unheld_mask_) == 0;
    if (!holding_signals_) sigemptyset(&unheld_mask_);
}

HelperProcess::~HelperProcess() { hold(0); }

void HelperProcess::hold(pid_t pid) {
    helper_pid.store(pid);
    if (holding_signals_) {
        holding_signals_ = false;
        ::sigprocmask(SIG_SETMASK, &unheld_mask_, nullptr);
    }
}

void HelperProcess::release() { helper_pid.store(0); }

}  // namespace fyndo
