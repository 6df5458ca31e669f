// support/error.h — the one error a run can end with.  Code below the driver
// throws it where the run cannot go on; only the driver catches it, reports
// it and turns it into the exit status.  Whatever is unwound on the way must
// release what it holds without a word: the report comes from the driver.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace fyndo {

class Error : public std::exception {
public:
    enum class Kind {
        fatal,              // "fyndo: <message>" on standard error; status 255
        bad_configuration,  // the bad lines are already on standard output; status 1
        illegal_pattern,    // "Illegal regular expression <pattern>" on standard output; status 0
    };

    static Error fatal(std::string message) { return Error(Kind::fatal, std::move(message)); }
    static Error bad_configuration() { return Error(Kind::bad_configuration, {}); }
    // The pattern as read; the report cuts it at its first 0 byte.
    static Error illegal_pattern(std::string pattern) { return Error(Kind::illegal_pattern, std::move(pattern)); }

    Kind kind() const { return kind_; }
    // The fatal message, or the pattern of an illegal_pattern error.
    const std::string& message() const { return message_; }
    int exit_status() const {
        switch (kind_) {
        case Kind::bad_configuration: return 1;
        case Kind::illegal_pattern: return 0;
        case Kind::fatal: break;
        }
        return 255;
    }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

// Throws Error::fatal(message): the run ends with "fyndo: <message>" on
// standard error, after everything already written to standard output, and
// status 255.
[[noreturn]] void fatal_error(const std::string& message);

}  // namespace fyndo
