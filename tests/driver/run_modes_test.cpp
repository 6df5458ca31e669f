// Tests of the merge mode's command-line checks.
#include "config/settings.h"
#include "driver/command_line.h"
#include "common/as_process.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace fyndo {
namespace {

// A merge given only two names must end the process with status 255 and one line on the error
// stream; the check runs as a process of its own, so the test outlives the exit.
class MergeModeTest : public ::testing::Test {
protected:
    // The output counts towards count: name_files(2) gives in1 and out, one input only.
    void name_files(int count) {
        for (int i = 1; i < count; ++i) state.settings.index_files.push_back(dir_ + "/in" + std::to_string(i));
        state.settings.index_files.push_back(dir_ + "/out");
    }
    TempDir temp_;
    // Refers into temp_, so it must stay declared after it.
    const std::string& dir_ = temp_.path();
    CommandLineState state;
    RunMessages messages;
};

TEST_F(MergeModeTest, TooFewNames) {
    name_files(2);
    EXPECT_EXIT(as_process([&] { run_merge_mode(state, messages); }), ::testing::ExitedWithCode(255),
                "^fyndo: Specify index files and an output file.\n$");
}

}  // namespace
}  // namespace fyndo
