// driver/command_line.h — the program's entry: the option walk, the choice
// of run mode and the step sequence of each mode, the usage and version
// texts, the running-time report and the exit statuses.
#pragma once

namespace fyndo {

// Runs the whole program; never returns normally.
[[noreturn]] void run_command_line(int argc, char** argv);

}  // namespace fyndo
