// Tests of the merge run's temporary files and the search run's preparation.
#include "config/settings.h"
#include "driver/command_line.h"
#include "common/as_process.h"
#include "common/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

namespace fyndo {
namespace {

class MergeRunTest : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
    void name_files(int count) {
        for (int i = 1; i < count; ++i) settings.index_files.push_back(dir_ + "/in" + std::to_string(i));
        settings.index_files.push_back(dir_ + "/out");
    }
    int entries() const {
        int n = 0;
        DIR* d = ::opendir(dir_.c_str());
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        return n;
    }
    TempDir temp_;
    const std::string& dir_ = temp_.path();
    CommandLineState state;
};

TEST_F(MergeRunTest, TemporariesAreRemovedAfterAFailedMerge) {
    name_files(5);  // four missing inputs: the first step, into a temporary, fails
    merge_temporary_prefix = dir_ + "/t-";
    EXPECT_EXIT(as_process([&] { run_merge_mode(state); }), ::testing::ExitedWithCode(255), "^fyndo: ");
    EXPECT_EQ(entries(), 0);
}

TEST_F(MergeRunTest, TemporariesAreCreatedOnlyWhenNeeded) {
    // With nowhere to create them, a run that needs one fails before merging ...
    merge_temporary_prefix = dir_ + "/no-such-dir/t-";
    name_files(4);
    EXPECT_EXIT(as_process([&] { run_merge_mode(state); }), ::testing::ExitedWithCode(255),
                "^fyndo: Couldn't create a temporary file for the merge.\n$");
    // ... while two inputs merge straight into the output.
    settings.index_files.clear();
    name_files(3);
    EXPECT_EXIT(as_process([&] { run_merge_mode(state); }), ::testing::ExitedWithCode(255),
                ::testing::Not(::testing::HasSubstr("temporary")));
}

TEST_F(MergeRunTest, TooFewNames) {
    name_files(2);
    EXPECT_EXIT(as_process([&] { run_merge_mode(state); }), ::testing::ExitedWithCode(255),
                "^fyndo: Specify index files and an output file.\n$");
}

}  // namespace
}  // namespace fyndo
