// support/reporter.h — what a run says besides its answer: the progress line
// on the terminal and the lines on standard error.  One Reporter serves one
// run of the program; the parts of the run that speak are handed it.
#pragma once

#include "support/progress.h"

#include <string>

namespace fyndo {

class Reporter {
public:
    // Whether standard output is flushed before a line on standard error, so
    // that a caller reading both through one pipe sees them in the order
    // they were made.
    enum class FlushStdout { no, yes };

    Reporter() = default;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // The run's progress line; it shows nothing until show_on is called.
    Progress& progress() { return progress_; }

    // Writes "fyndo: <text>" and a newline on standard error, after erasing
    // the progress line (and after flushing standard output when asked).
    void warn(const std::string& text, FlushStdout flush);
    // The report of the error that ends the run: the progress line erased,
    // standard output flushed, "fyndo: <message>" on standard error, flushed.
    void fatal(const std::string& message);

private:
    Progress progress_;
};

}  // namespace fyndo
