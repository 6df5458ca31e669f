// tests/common/errors.h — seeing the Error that a piece of fyndo throws
// where a run cannot go on, without ending the test program.
#pragma once

#include "support/error.h"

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

}  // namespace fyndo
