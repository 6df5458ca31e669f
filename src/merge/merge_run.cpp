// merge/merge_run.cpp — the chain of two-input merges and its intermediate
// files.
#include "merge/merge_run.h"

#include "merge/merge.h"

#include "indexfile/positions_file.h"

#include <unistd.h>

#include <utility>

namespace fyndo {

// Folds the inputs from left to right: each step merges the result so far with the next input, and
// all steps share one stop-word table seeded from the settings. Intermediate files live in two
// slots, filled on first use and emptied by a cleanup that both run and the destructor call, which
// covers a step that throws.
MergeRun::MergeRun(const Settings& settings, StringList inputs, std::string output, MergeOptions options)
    : settings_(settings),
      inputs_(std::move(inputs)),
      output_(std::move(output)),
      options_(std::move(options)),
      stop_words_(StopWords::from_settings(settings)) {}

MergeRun::~MergeRun() { remove_temporaries(); }

void MergeRun::run(RunListener& listener) {
    check_stemming_agrees(inputs_);
    check_modes_agree(inputs_);
    const std::size_t inputs = inputs_.size();
    std::string previous = inputs_[0];
    for (std::size_t step = 1; step < inputs; ++step) {
        // With four inputs, steps 1, 2 and 3 write slot 0, slot 1 and the output. Alternating
        // keeps a step from writing over the intermediate file it reads.
        const std::string& target = step + 1 == inputs ? output_ : temporary(step % 2 == 1 ? 0 : 1);
        merge_indexes(settings_, stop_words_, previous, inputs_[step], target, listener);
        previous = target;
    }
    remove_temporaries();
}

const std::string& MergeRun::temporary(std::size_t which) {
    Temporary& temporary = temporaries_[which];
    if (temporary.name.empty()) {
        std::string pattern = options_.temporary_prefix + "XXXXXX";
        EndSignalsHeld held;  // until the file is recorded
        // mkstemp replaces the X's in place, so pattern holds the real name only after this call.
        int fd = ::mkstemp(&pattern[0]);
        if (fd < 0) fatal_error("Couldn't create a temporary file for the merge.");
        ::close(fd);
        temporary.name = pattern;
        temporary.id = record_temporary(temporary.name);
        temporary.positions_id = record_temporary(temporary.name + POSITIONS_SUFFIX);
    }
    return temporary.name;
}

void MergeRun::remove_temporaries() {
    for (Temporary& temporary : temporaries_) {
        if (!temporary.name.empty() && is_regular_file(temporary.name))
            remove_temporary(temporary.id);
        else
            release_temporary(temporary.id);
        if (!temporary.name.empty() && is_regular_file(temporary.name + POSITIONS_SUFFIX))
            remove_temporary(temporary.positions_id);
        else
            release_temporary(temporary.positions_id);
        // An emptied slot leaves the destructor's pass after a finished run no name to remove.
        temporary = Temporary();
    }
}

}  // namespace fyndo
