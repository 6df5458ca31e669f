// Tests of the record of temporaries: what is recorded goes when the process
// exits or is ended by a signal, what is released stays.
#include "support/temporaries.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace fyndo {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(Temporaries, EndingSignalsRemoveFilesThenFoldersAndStillEndTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU}) {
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

// Whether the process still runs: a zombie left to another parent does not.
bool still_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state)) return false;
    return state != "Z" && state != "X";
}

// A filter leads a process group of its own; the signal kills the whole
// group, what the filter started included, and ends the run.
TEST(Temporaries, ASignalKillsTheProcessGroupOfAFilter) {
    TempDir temp;
    const std::string pid_file = temp.path() + "/group.pids";
    EXPECT_EXIT(
        {
            install_temporaries_cleanup();
            HelperProcess guard(HelperProcess::Kind::Group);
            const pid_t leader = ::fork();
            if (leader == 0) {
                ::setpgid(0, 0);
                // Holds none of the death test's pipes, which would keep it
                // waiting for the group's end.
                const int null_fd = ::open("/dev/null", O_RDWR);
                ::dup2(null_fd, STDOUT_FILENO);
                ::dup2(null_fd, STDERR_FILENO);
                for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
                const pid_t member = ::fork();
                if (member == 0) {
                    ::sleep(30);
                    ::_exit(0);
                }
                std::ofstream(pid_file + ".part") << ::getpid() << ' ' << member << '\n';
                std::rename((pid_file + ".part").c_str(), pid_file.c_str());
                ::sleep(30);
                ::_exit(0);
            }
            ::setpgid(leader, leader);
            guard.hold(leader);
            while (!exists(pid_file)) ::usleep(1000);
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    pid_t leader = 0, member = 0;
    std::ifstream(pid_file) >> leader >> member;
    ASSERT_GT(leader, 0);
    ASSERT_GT(member, 0);
    // SIGKILL was sent before the run ended; its delivery is waited for
    // (a bounded while), not timed.
    for (int waits = 0; waits < 10000 && (still_running(leader) || still_running(member)); ++waits) ::usleep(1000);
    const bool gone = !still_running(leader) && !still_running(member);
    if (!gone) ::kill(-leader, SIGKILL);
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace fyndo
