// fuzz/exit_hook.h — included ahead of every fyndo source in the fuzz build
// (-include): the process ends of fyndo (exit(), std::exit()) become calls
// of fuzz_exit_hook, which, while a fuzz target runs a body, throws back to
// the harness so that the abandoned frames release what they own.  Outside
// a body it ends the process as exit() does.
#pragma once

#include <cstdlib>
#include <stdlib.h>

[[noreturn]] void fuzz_exit_hook(int status);
namespace std {
using ::fuzz_exit_hook;
}
#define exit fuzz_exit_hook
