// fuzz/harness.h — what every fuzz target shares: running a piece of fyndo
// that may end the process, scratch files, and putting the process-wide
// tables back to their start between inputs.
//
// A run of fyndo ends early by throwing fyndo::Error (fatal errors, bad
// configuration lines, illegal patterns), which run_guarded catches as the
// driver would, so each input runs in the same process and the frames on
// the way release what they own; blocks and descriptors still held
// afterwards (as a process end would leave them) are taken out of leak and
// descriptor accounting.
#pragma once

#include "config/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fyndo {
class IndexingRun;
}

namespace fuzz {

// Runs body(context).  Gives -1 when it returned, or the exit status of the
// fyndo::Error it threw (the status the program would end with).  A body
// that returns normally must have closed every descriptor it opened: a
// leaked descriptor aborts (a finding).
int run_guarded(void (*body)(void*), void* context);

template <typename F>
int run_guarded(F& body) {
    return run_guarded([](void* c) { (*static_cast<F*>(c))(); }, &body);
}

// Standard output goes to /dev/null (the answers are not checked; writing
// them still runs the printing code).  Called once at start.
void discard_standard_output();

// A private directory of this process, made once.
const std::string& scratch_directory();
// Writes bytes to a file (replacing it).
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size);
// Removes every file in the scratch directory except the names kept.
void clean_scratch(const char* const* keep = nullptr);

// Writes the documents the run has parsed as an index file (common words
// removed first), the way an indexing run does.
void write_index_file(fyndo::IndexingRun& run, const std::string& path);
// Parses one document held in memory into the run.
void parse_memory_document(fyndo::IndexingRun& run, const std::string& bytes, const std::string& path,
                           const std::string& title, bool no_contents);
// Splits fuzz data at the first newline: the text before it, and the rest.
void split_first_line(const std::uint8_t* data, std::size_t size, std::string& first, std::string& rest);

// The settings of the runs the targets make (reset_fyndo_state puts them
// back to the defaults).
extern fyndo::Settings settings;

// Back to the start: settings, meta names, display properties.
void reset_fyndo_state();

}  // namespace fuzz
