// indexfile/index_output.h — writing an index file so that it is never seen
// half-written.  The new file is written beside its target under a
// temporary name and renamed over the target only once it is complete; a
// failed or interrupted run leaves an earlier index of that name untouched.
// A target that is a symbolic link has the file it names replaced.  A
// regular file is only ever replaced by that rename: where no temporary can
// be made beside it, the run ends.  A device (/dev/null) is written directly;
// a directory, a named pipe or a socket is refused and never opened.  Every
// failure ends the run through fatal_error, naming the reason; an output
// dropped before it was committed (a run ending in an error) is closed and
// its temporary removed, without a word.
//
// A run holds a lock (flock) on its temporary from its making until it is
// renamed or removed.  A run killed outright (SIGKILL, a power cut) cannot
// remove its temporary; the lock dies with it, so a later run that writes
// the same name removes the temporaries beside it that no run holds.
#pragma once

#include "indexfile/index_format.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fyndo {

struct IndexOutput {
    std::FILE* stream = nullptr;
    std::string name;       // the index file name as given
    std::string target;     // the file that is finally replaced
    std::string temp_path;  // empty when writing directly
    int temp_id = 0;        // the temporary's entry in the record of temporaries
    int lock_fd = -1;       // holds the temporary's lock until it is renamed or removed
    std::string label = "index file";  // how failure messages name the file
    std::vector<char> buffer;  // the stream's buffer, while it is open

    IndexOutput() = default;
    ~IndexOutput() { discard(); }
    IndexOutput(const IndexOutput&) = delete;
    IndexOutput& operator=(const IndexOutput&) = delete;

    // Closes the stream, if open, and removes the temporary, if any: nothing
    // of an output not committed stays behind.  Never fails.
    void discard();
};

// Opens the output.  `label` names the kind of file in failure messages
// ("index file", "merged index file").
void open_index_output(IndexOutput& output, const std::string& name, const char* label = "index file");
// Ends the run as open_index_output would if `name` could not be opened,
// without writing anything: a run checks its output before its long work.
void check_index_target(const std::string& name, const char* label = "index file");
// Removes the temporaries ".NAME.XXXXXX" beside the file `name` finally
// names (a symbolic link's target) that no living run holds: regular files
// of this user only.  Never fails; open_index_output and check_index_target
// call it for their own name.
void remove_dead_temporaries(const std::string& name);
// Ends the run through fatal_error when a write to the output has failed.
void check_index_output(const IndexOutput& output);
// Has the system begin writing to disk what `stream` took since `mark`
// (then moved past it), once that is 8 MB or more: the sync before the
// rename then waits for the last bytes only.  A hint, for a regular file;
// it never fails (a failed write is found by the checks above).
void start_writeback(std::FILE* stream, long& mark);
// The same for what the file of `fd` holds (from any thread).
void start_writeback(int fd);
// Rewrites the offsets line at `offsets_position` from `offsets`, flushes,
// closes and moves the file into place.  Fatal on any failure.
void commit_index_output(IndexOutput& output, long offsets_position, const SectionOffsets& offsets);
// Flushes, closes and moves the file into place, as written.  Fatal on any
// failure.
void commit_output(IndexOutput& output);

}  // namespace fyndo
