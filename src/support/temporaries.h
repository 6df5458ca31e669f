// support/temporaries.h — the one record of what a run has made for itself
// and must not leave behind: an index being written under a temporary name,
// the merge's intermediate files, the crawl's private folder and its result
// files.  Once the program has installed the cleanup, everything recorded
// and not yet released is removed when the process exits (fatal errors
// included) and when SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT or SIGXCPU
// ends it; the signal then ends the process as it would have.  A signal that was ignored when the cleanup
// was installed stays ignored.
//
// The signal handler only unlinks or removes paths copied when they were
// recorded (and kills the helper processes and process groups that run), so
// it allocates nothing.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <string>

namespace fyndo {

// Installs the exit handler and the signal handlers that remove what is
// recorded; the program calls it once, at its start.  Exit handlers
// registered before it run after it.
void install_temporaries_cleanup();

// One recorded item; 0 stands for none.
using TemporaryId = int;

// Records a file, or with `is_folder` an empty folder (folders are removed
// after every file).  At most 16 items are recorded at a time; more is a
// fault of the program and fatal.
TemporaryId record_temporary(const std::string& path, bool is_folder = false);
// Forgets the item without touching it (renamed into place, or gone).
void release_temporary(TemporaryId id);
// Removes the item now and forgets it.
void remove_temporary(TemporaryId id);

// What ends the name of every temporary a run makes beside an index (the
// index's own, its record's and positions file's, the sorted runs'):
// ".NAME." and six letters or digits, then this.  The clean-up of what
// killed runs left removes only names that carry it, so that a user's
// ".NAME.backup", or another program's ".NAME.Ab3dE9" (a copy coming in),
// stays.
constexpr char TEMPORARY_MARK[] = ".fyndo";

// Makes the file `head` + six random letters or digits + TEMPORARY_MARK,
// records it (path and id set), and locks it (flock, held while one
// descriptor of it stays open; on a file system without locks it stays
// unlocked and `locked` false).  One that another run's clean-up took
// before it was locked is made again.  Its descriptor; -1 when it cannot
// be made, with errno set (0 when every attempt was taken).
int make_marked_temporary(const std::string& head, std::string& path, TemporaryId& id, bool& locked);

// Holds back those signals on its thread while it lives; they come through
// when it ends, and a signal another thread takes waits for it to end
// before the recorded files go.  Make a file and record it under one, so
// that no signal can fall between the two and leave the file behind.
class EndSignalsHeld {
public:
    EndSignalsHeld();
    ~EndSignalsHeld();
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

private:
    sigset_t previous_;
    bool held_ = false;
};

// The most helper processes held at once: a filter on each of the 64
// parser threads a run may have, or the crawl's spider scripts (at most 16).
constexpr int HELPER_CAPACITY = 65;

// While one holds a process, a signal that ends the run first kills
// (SIGKILL) it: a helper process (Kind::Process) is killed and reaped, so
// that it cannot write into a folder being removed; a filter
// (Kind::Group) is started as the leader of a process group of its own, and
// the whole group is killed, whatever the filter started included.  From
// its making until hold(), the ending signals are held back on this
// thread (and come through at hold()); a handler running on another thread
// meanwhile waits for hold() before it goes on, so none can fall between
// starting the helper and recording it.  Start the helper with
// unheld_mask() as its signal mask, or one of its own.  Release it before
// reaping the process yourself, never after: a reaped process id may
// already name another process.  Several may live at once, at most
// HELPER_CAPACITY; more is a fault of the program and fatal.
class HelperProcess {
public:
    enum class Kind { Process, Group };
    explicit HelperProcess(Kind kind = Kind::Process);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    const sigset_t& unheld_mask() const { return unheld_mask_; }
    // Records the started helper (0 when none could be started) and lets
    // the held signals through.
    void hold(pid_t pid);
    void release();

private:
    Kind kind_;
    int slot_;
    sigset_t unheld_mask_;
    bool holding_signals_ = false;
};

}  // namespace fyndo
