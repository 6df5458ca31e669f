// merge/merge.h — combining two index files into a third.
// A document both inputs hold under the same path is stored once, a word
// both hold becomes one entry with the first input's locations first, the
// meta names of both are unified and renumbered and the stop words of both
// are carried over.  Word sections are merged as two sorted streams, so only
// the file records of the inputs and one word entry per input are in memory.
#pragma once

#include <string>

namespace fyndo {

// Writes the merged index to `output` (under a temporary name, renamed into
// place when complete); every failure ends the process through fatal_error.
void merge_indexes(const std::string& first, const std::string& second, const std::string& output);

}  // namespace fyndo
