// support/reporter.cpp — the message conventions declared in reporter.h.
#include "support/reporter.h"

#include <cstdio>

namespace fyndo {

void Reporter::warn(const std::string& text, FlushStdout flush) {
    progress_.erase_line();
    if (flush == FlushStdout::yes) std::fflush(stdout);
    std::fprintf(stderr, "fyndo: %s\n", text.c_str());
}

void Reporter::fatal(const std::string& message) {
    warn(message, FlushStdout::yes);
    std::fflush(stderr);
}

}  // namespace fyndo
