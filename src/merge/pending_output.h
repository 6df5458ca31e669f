// merge/pending_output.h — writing a file so that it appears only when whole.
// The bytes go to a fresh temporary file beside the target (created with
// mkstemp, so no predictable name is ever used); committing flushes it and
// renames it over the target.  A temporary file that is never committed is
// removed when the process ends, also when it ends through fatal_error.
#pragma once

#include <cstdio>
#include <string>

namespace fyndo {

struct PendingOutput {
    std::string target;     // the name the finished file will have
    std::string temporary;  // where it is written until then
    std::FILE* stream = nullptr;
};

// Creates the temporary file in the target's directory, binary, with the
// permissions a newly created target would get.  False when that fails.
bool open_pending_output(const std::string& target, PendingOutput& output);

// Flushes and closes the stream and renames the temporary file to the
// target.  False when any write, the close or the rename failed; the
// temporary file is then removed.
bool commit_pending_output(PendingOutput& output);

// Closes and removes the temporary file without touching the target.
void discard_pending_output(PendingOutput& output);

}  // namespace fyndo
