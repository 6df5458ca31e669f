// tests/common/errors.h — seeing the Error that a piece of fyndo throws
// where a run cannot go on, without ending the test program.
#pragma once

#include "support/error.h"

#include <dirent.h>

#include <optional>
#include <string>

namespace fyndo {

// The message of the fatal error body throws; "<no error>" when body
// returns, "<status N>" for an error of another kind.
template <typename Body>
std::string fatal_message_of(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        if (error.kind() == Error::Kind::fatal) return error.message();
        return "<status " + std::to_string(error.exit_status()) + ">";
    }
    return "<no error>";
}

// The Error body throws, of whatever kind; none when body returns.
template <typename Body>
std::optional<Error> error_of(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// The descriptors the test program has open (the count's own included):
// what an error unwinds must close what it opened.
inline int open_descriptor_count() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace fyndo
