// driver/pending_parts.cpp — stand-ins for operations the indexing subsystem
// provides: the index run ends with a clear fatal error and IgnoreWords adds
// nothing.  They are weak, so the real definitions win as soon as they are
// linked; delete this file once indexing/stop_words.cpp and
// driver/index_mode.cpp exist.
#include "driver/command_line.h"
#include "indexing/stop_words.h"

namespace fyndo {

__attribute__((weak)) void run_index_mode(CommandLineState&) { fatal_error("Indexing is not built yet."); }
__attribute__((weak)) void add_stop_word(std::string_view) {}
__attribute__((weak)) void add_builtin_stop_words() {}

}  // namespace fyndo
