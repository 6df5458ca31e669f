// merge/merge.h — combining two index files into a third.
// A document both inputs hold under the same path is stored once, a word
// both hold becomes one entry with the first input's locations first, the
// meta names of both are unified and renumbered and the stop words of both
// are carried over.  Word sections are merged as two sorted streams, so only
// the file records of the inputs and one word entry per input are in memory.
#pragma once

#include "support/run_listener.h"
#include "support/support.h"

#include <string>

namespace fyndo {

struct Settings;
class StopWords;

// Writes the merged index to `output` (under a temporary name, renamed into
// place when complete); every failure ends the run through fatal_error.
// The stop words of both inputs are added to `stop_words`, and the merged
// stop-word line is that whole table: the steps of a longer merge pass one
// table along.  The merged index is stemmed when both inputs are.  Its
// stages, counts and warnings go to `listener`.
void merge_indexes(const Settings& settings, StopWords& stop_words, const std::string& first,
                   const std::string& second, const std::string& output, RunListener& listener);

// Ends the run through fatal_error, naming both files, when one input's
// words were stemmed and another's were not: their words could not meet.
// Inputs that cannot be opened or have no index format are left for
// merge_indexes to report.
void check_stemming_agrees(const StringList& inputs);
// The same when their modes differ (DocumentEncoding): their words were
// made by different rules.
void check_modes_agree(const StringList& inputs);

}  // namespace fyndo
