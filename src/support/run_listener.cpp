// support/run_listener.cpp — the one event a listener that hears nothing
// still acts on.
#include "support/run_listener.h"

#include <thread>

namespace fyndo {

void RunListener::wait_for_server(std::string_view, std::chrono::steady_clock::time_point until) {
    std::this_thread::sleep_until(until);
}

}  // namespace fyndo
