// tests/common/as_process.h — running a piece of the program as the whole
// program would end: an Error it throws is reported by the driver and the
// process ends with the driver's status (exit handlers included; what is
// recorded as temporary is removed).  For death
// tests that look at what a run leaves behind when it ends.
#pragma once

#include "driver/command_line.h"
#include "support/error.h"
#include "support/temporaries.h"

#include <cstdlib>

namespace fyndo {

// Ends the process: status 0 when body returns.
template <typename Body>
[[noreturn]] void as_process(Body&& body) {
    install_temporaries_cleanup();
    int status = 0;
    try {
        body();
    } catch (const Error& error) {
        RunMessages messages;
        status = report_error(error, messages);
    }
    std::exit(status);
}

}  // namespace fyndo
