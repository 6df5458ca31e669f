// Tests of the progress line: its text, its redrawing and its erasing (by
// the run's messages too), drawn into a pipe under a clock the test moves.
#include "driver/progress.h"
#include "driver/run_messages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fyndo {
namespace {

using namespace std::chrono_literals;

Progress::Clock::time_point fake_now{};
int clock_reads = 0;
Progress::Clock::time_point fake_clock() {
    ++clock_reads;
    return fake_now;
}

const std::string ERASE = "\r\033[K";

// A pipe standing in for the terminal.
class ProgressLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(fds_, O_NONBLOCK), 0);
        fake_now = Progress::Clock::time_point{} + 1000s;
        clock_reads = 0;
    }
    void TearDown() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int terminal() const { return fds_[1]; }
    std::string drawn() {
        std::string bytes;
        char block[4096];
        ssize_t n;
        while ((n = ::read(fds_[0], block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST_F(ProgressLine, Text) {
    struct Case {
        long documents;
        long bytes_each;
        std::chrono::milliseconds elapsed;
        const char* place;
        std::size_t width;
        const char* expected;
    } cases[] = {
        {0, 0, 0ms, "/data", 80, "0 documents, 0.0 MB  /data"},
        {1, 1250000, 0ms, "/data", 80, "1 document, 1.2 MB  /data"},
        // the rate from the first second on, whole numbers from 10 up
        {3, 0, 999ms, "/d", 80, "3 documents, 0.0 MB  /d"},
        {3, 0, 2000ms, "/d", 80, "3 documents, 0.0 MB, 1.5 docs/s  /d"},
        {30, 0, 2000ms, "/d", 80, "30 documents, 0.0 MB, 15 docs/s  /d"},
        // cut to width - 1, keeping the end of the place
        {2, 0, 0ms, "/home/user/documents/reports", 34, "2 documents, 0.0 MB  ...s/reports"},
        {2, 0, 0ms, "/home/user/documents/reports", 24, "2 documents, 0.0 MB  .."},
        {2, 0, 0ms, "/home/user", 10, "2 documen"},
        {2, 0, 0ms, "/home/user", 0, ""},
        // control bytes replaced; a cut does not split a UTF-8 character
        {0, 0, 0ms, "/a\tb\033[2J\x7f", 80, "0 documents, 0.0 MB  /a?b?[2J?"},
        {0, 0, 0ms, "/caf\xC3\xA9s", 27, "0 documents, 0.0 MB  ...s"},
    };
    for (const Case& c : cases) {
        fake_now = Progress::Clock::time_point{} + 1000s;
        Progress progress(terminal(), fake_clock);
        progress.enter_directory(c.place);
        for (long i = 0; i < c.documents; ++i) progress.document_done(c.bytes_each);
        fake_now += c.elapsed;
        EXPECT_EQ(progress.line_text(c.width), c.expected) << c.place << " at width " << c.width;
    }
}

TEST_F(ProgressLine, RedrawsAtMostEveryTenthOfASecondAndErasesAtTheEnd) {
    {
        Progress progress(terminal(), fake_clock);
        progress.enter_directory("/d");  // the first event draws at once
        for (int i = 0; i < 1000; ++i) progress.document_done(10);
        fake_now += 99ms;
        progress.document_done(10);
        EXPECT_EQ(drawn(), ERASE + "0 documents, 0.0 MB  /d");
        fake_now += 1ms;
        progress.enter_directory("/e");
        EXPECT_EQ(drawn(), ERASE + "1001 documents, 0.0 MB  /e");
    }
    // The end of the run erases the line.
    EXPECT_EQ(drawn(), ERASE);
}

// A run's message erases its own run's line first, and only that one:
// another run's line stays where it is.
TEST_F(ProgressLine, AMessageErasesItsRunsLineFirst) {
    RunMessages messages, other;
    Progress& progress = messages.progress();
    progress.show_on(terminal(), fake_clock);
    ::testing::internal::CaptureStderr();
    messages.warn("first", RunMessages::FlushStdout::no);
    EXPECT_EQ(drawn(), "");  // nothing drawn, nothing to erase
    messages.directory_entered("/d");
    drawn();
    other.progress().show_on(terminal(), fake_clock);
    other.directory_entered("/o");
    other.entry_skipped("/o/x", EACCES);
    EXPECT_EQ(drawn(), ERASE + "0 documents, 0.0 MB  /o" + ERASE);
    messages.warning("third", false);
    EXPECT_EQ(drawn(), ERASE);
    messages.fatal("fourth");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fyndo: first\nfyndo: Skipped \"/o/x\" (Permission denied).\nfyndo: third\nfyndo: fourth\n");
    EXPECT_EQ(drawn(), "");  // already erased
    // The next drawing puts the line back; the end of the walk erases it.
    fake_now += 100ms;
    messages.document_read(1);
    EXPECT_EQ(drawn(), ERASE + "1 document, 0.0 MB  /d");
    messages.walk_ended();
    messages.document_read(1);
    EXPECT_EQ(drawn(), ERASE);
}

TEST_F(ProgressLine, HiddenLineWritesNothingAndReadsNoClock) {
    {
        Progress progress(-1, fake_clock);
        progress.enter_directory("/d");
        progress.fetch_url("http://h/");
        progress.document_done(5);
        progress.wait_for_server("http://h/", Progress::Clock::now() - 1s);
        EXPECT_FALSE(progress.shown());
    }
    EXPECT_EQ(clock_reads, 0);
    EXPECT_EQ(drawn(), "");
}

}  // namespace
}  // namespace fyndo
