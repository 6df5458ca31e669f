// merge/merge_run.h — a merge of two or more index files into one, as a
// chain of two-input merges: step k merges the result so far with input
// k + 1.  Odd steps write the first intermediate file, even steps the
// second, the last step the output; two inputs merge straight into the
// output.  Intermediate files are made only when a step needs one, with
// unpredictable names, recorded as temporaries at once, and removed when the
// run ends, whether it completed or failed (and by the record of
// temporaries when a signal ends the process).
//
// One stop-word table lives through all the steps, starting with the
// configured IgnoreWords: the order of the merged stop-word line depends on
// it (words added in one step come before those of the next in a chain).
#pragma once

#include "vocabulary/stop_words.h"
#include "support/run_listener.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <array>
#include <cstdio>
#include <string>

namespace fyndo {

struct Settings;

struct MergeOptions {
    // Intermediate files are made with names that begin with this text,
    // followed by six random characters.
    std::string temporary_prefix = std::string(P_tmpdir) + "/fyndo-merge-";
};

class MergeRun {
public:
    // Two or more inputs.
    MergeRun(const Settings& settings, StringList inputs, std::string output, MergeOptions options = MergeOptions());
    ~MergeRun();
    MergeRun(const MergeRun&) = delete;
    MergeRun& operator=(const MergeRun&) = delete;

    // Checks first that the inputs agree on stemming, then merges, telling
    // each step's stages and counts to `listener`.  Every failure ends the
    // run through fatal_error; the intermediate files are gone when run
    // returns or throws.
    void run(RunListener& listener);

private:
    struct Temporary {
        std::string name;
        TemporaryId id = 0;
        TemporaryId positions_id = 0;  // the word positions file a step may write beside it
    };
    const std::string& temporary(std::size_t which);
    void remove_temporaries();

    const Settings& settings_;
    StringList inputs_;
    std::string output_;
    MergeOptions options_;
    StopWords stop_words_;
    std::array<Temporary, 2> temporaries_;
};

}  // namespace fyndo
