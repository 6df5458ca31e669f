// driver/main.cpp — the fyndo program.
#include "driver/command_line.h"
#include "support/temporaries.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// Answers and progress go to standard output; a caller must not take a run
// whose output was lost (a full disk, a closed file) for a success.
void check_standard_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        static const char message[] = "fyndo: Couldn't write to standard output.\n";
        if (::write(STDERR_FILENO, message, sizeof message - 1) < 0) {
            // Nothing more can be reported.
        }
        ::_exit(255);
    }
}

// What the run says besides its answer (its messages, the progress line,
// the lines on standard error) goes through one RunMessages, which outlives
// the exit handlers (the new-handler may speak while they run).
fyndo::RunMessages messages;

}  // namespace

int main(int argc, char** argv) {
    std::atexit(check_standard_output);
    // Registered after the check of standard output, the removal of the
    // temporaries runs before it.
    fyndo::install_temporaries_cleanup();
    fyndo::install_out_of_memory_handler(messages);
    // A file-size limit makes the write that passes it fail (File too large),
    // reported like any other write failure, instead of killing the run.
    std::signal(SIGXFSZ, SIG_IGN);
    // Returning the status, not exiting, lets what the run holds be released
    // on the way; the exit handlers run as after exit().
    try {
        return fyndo::run_command_line(argc, argv, messages);
    } catch (const fyndo::Error& error) {
        return fyndo::report_error(error, messages);
    }
}
