// Tests of the record of temporaries: what is recorded goes when the process
// exits or is ended by a signal, what is released stays.
#include "support/temporaries.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace fyndo {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(Temporaries, EndingSignalsRemoveFilesThenFoldersAndStillEndTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir temp;
        std::string folder = temp.path() + "/work", file = folder + "/result", other = temp.path() + "/index.tmp";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        EXPECT_EXIT(
            {
                install_temporaries_cleanup();
                record_temporary(folder, true);  // recorded first, removed last
                record_temporary(file);
                record_temporary(other);
                std::ofstream(file) << "x";
                std::ofstream(other) << "x";
                std::raise(sig);
                std::exit(0);
            },
            ::testing::KilledBySignal(sig), "");
        EXPECT_FALSE(exists(file)) << sig;
        EXPECT_FALSE(exists(other)) << sig;
        EXPECT_FALSE(exists(folder)) << sig;
    }
}

TEST(Temporaries, ExitRemovesWhatIsRecordedAndKeepsWhatWasReleased) {
    TempDir temp;
    std::string kept = temp.file("kept", "k"), removed = temp.file("removed", "r"), now = temp.file("now", "n");
    EXPECT_EXIT(
        {
            install_temporaries_cleanup();
            TemporaryId id = record_temporary(kept);
            record_temporary(removed);
            remove_temporary(record_temporary(now));
            if (exists(now)) std::exit(3);
            release_temporary(id);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(exists(kept));
    EXPECT_FALSE(exists(removed));
}

TEST(Temporaries, ASignalStopsTheHelperProcessBeforeTheRemovals) {
    TempDir temp;
    std::string pid_file = temp.path() + "/helper.pid";
    EXPECT_EXIT(
        {
            install_temporaries_cleanup();
            pid_t helper = ::fork();
            if (helper == 0) {
                ::sleep(30);
                ::_exit(0);
            }
            HelperProcess guard;
            guard.hold(helper);
            std::ofstream(pid_file) << helper;
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    pid_t helper = 0;
    std::ifstream(pid_file) >> helper;
    ASSERT_GT(helper, 0);
    // Killed and reaped by the handler, so no such process is left.
    bool gone = ::kill(helper, 0) != 0 && errno == ESRCH;
    if (!gone) ::kill(helper, SIGKILL);
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace fyndo
