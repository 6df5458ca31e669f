// Reading files through FileFilter programs: which filter a file gets, the
// program's arguments, and what a run of it gives back (its output, or why
// it failed) with nothing of it left running.
#include "indexing/document_filter.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fyndo {
namespace {

FileFilter shell_filter(const std::string& script) { return {"", "sh", {"-c", script, "sh", "%s"}}; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Whether the process still runs (a zombie left to another parent does not).
bool still_running(const std::string& pid_text) {
    std::ifstream stat("/proc/" + std::to_string(std::stol(pid_text)) + "/stat");
    std::string pid, name, state;
    if (!(stat >> pid >> name >> state)) return false;
    return state != "Z" && state != "X";
}

TEST(DocumentFilterTest, TheLongestMatchingSuffixChoosesTheFilter) {
    const std::vector<FileFilter> filters = {
        {".gz", "gzip", {"-dc"}}, {".1.gz", "man", {"-l"}}, {".pdf", "pdftotext", {}}};
    const struct {
        const char* path;
        const char* program;  // null: none
    } cases[] = {
        {"/doc/a.txt.gz", "gzip"},  {"/doc/ls.1.gz", "man"},   {"/doc/x.pdf", "pdftotext"},
        {"/doc/x.PDF", nullptr},    {"/doc/a.gz.txt", nullptr}, {"gz", nullptr},
        {".gz", "gzip"},            {"/doc/a.11.gz", "gzip"},
    };
    for (const auto& c : cases) {
        const FileFilter* found = filter_for(filters, c.path);
        EXPECT_EQ(found ? found->program : std::string("none"), c.program ? c.program : "none") << c.path;
    }
    EXPECT_EQ(filter_for({}, "a.gz"), nullptr);
}

TEST(DocumentFilterTest, ThePathTakesThePlaceOfPercentSOrComesLast) {
    const struct {
        StringList given;
        std::vector<std::string> expected;
    } cases[] = {
        {{"-dc"}, {"gzip", "-dc", "/d/a b.gz"}},
        {{}, {"gzip", "/d/a b.gz"}},
        {{"-q", "%s", "-"}, {"gzip", "-q", "/d/a b.gz", "-"}},
        {{"--in=%s.x", "%s"}, {"gzip", "--in=/d/a b.gz.x", "/d/a b.gz"}},
        {{"100%", "%%s"}, {"gzip", "100%", "%/d/a b.gz"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filter_arguments({".gz", "gzip", c.given}, "/d/a b.gz"), c.expected);
}

// A real gzip file, made by running gzip as a filter, comes back whole
// through `gzip -dc`; the other filters fail with the reason, and give no
// bytes.
TEST(DocumentFilterTest, OutputOrTheReasonOfTheFailure) {
    TempDir dir;
    const std::string text = "Compressed words about sqlite\n";
    const std::string plain = dir.file("notes.txt", text);
    FilterOutput packed = run_filter({"", "gzip", {"-c", "-n"}}, plain, 10);
    ASSERT_EQ(packed.failure, "");
    ASSERT_EQ(packed.bytes.substr(0, 2), "\x1f\x8b");
    const std::string gz = dir.file("notes.txt.gz", packed.bytes);

    const struct {
        const char* name;
        FileFilter filter;
        std::string output;
        std::string failure;
    } cases[] = {
        {"gzip", {".gz", "gzip", {"-dc"}}, text, ""},
        {"stdin is /dev/null, stderr discarded", shell_filter("cat; echo noise >&2; echo out"), "out\n", ""},
        {"exit status", shell_filter("echo partial; exit 3"), "", "sh exited with status 3"},
        {"signal", shell_filter("echo partial; kill -KILL $$"), "", "sh was ended by signal 9"},
        {"missing program", {"", "fyndo-no-such-filter", {}}, "", "fyndo-no-such-filter: No such file or directory"},
    };
    for (const auto& c : cases) {
        FilterOutput got = run_filter(c.filter, gz, 10);
        EXPECT_EQ(got.bytes, c.output) << c.name;
        EXPECT_EQ(got.failure, c.failure) << c.name;
    }
}

// A real PDF, written by groff, read through pdftotext as the manual and
// the sample configuration give it.
TEST(DocumentFilterTest, APdfReadThroughPdftotext) {
    TempDir dir;
    FilterOutput pdf = run_filter(shell_filter("printf '.TH X 1\\nPortable words about sqlite\\n' | groff -Tpdf"),
                                  dir.path(), 30);
    ASSERT_EQ(pdf.failure, "") << "groff -Tpdf (Debian package groff) makes the PDF";
    ASSERT_EQ(pdf.bytes.substr(0, 5), "%PDF-");
    const std::string path = dir.file("manual.pdf", pdf.bytes);
    FilterOutput got = run_filter({".pdf", "pdftotext", {"-q", "-enc", "UTF-8", "%s", "-"}}, path, 30);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.bytes.substr(0, 28), "Portable words about sqlite\n");
    const std::string damaged = dir.file("damaged.pdf", pdf.bytes.substr(0, 40));
    got = run_filter({".pdf", "pdftotext", {"-q", "-enc", "UTF-8", "%s", "-"}}, damaged, 30);
    EXPECT_EQ(got.failure, "pdftotext exited with status 1");
}

// A filter writes to its pipe and nowhere else: it holds no descriptor of
// this process but its standard input, output and error, even one opened
// without close-on-exec.
TEST(DocumentFilterTest, TheFilterHoldsOnlyItsThreeDescriptors) {
    TempDir dir;
    const std::string path = dir.file("f", "x");
    const int open_here = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(open_here, 0);
    FilterOutput got = run_filter(shell_filter("ls /proc/$$/fd"), path, 10);
    ::close(open_here);
    EXPECT_EQ(got.failure, "");
    EXPECT_EQ(got.bytes, "0\n1\n2\n");
}

// A filter past its time limit is killed with everything it started, be it
// still running or gone while a child of its own holds the output open.
TEST(DocumentFilterTest, OverTheTimeLimitTheFilterAndItsGroupAreKilled) {
    TempDir dir;
    const std::string pid_file = dir.path() + "/pid";
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"hangs", "echo $$ > " + pid_file + "; echo begun; exec sleep 30"},
        {"leaves a child on the pipe", "sleep 30 & echo $! > " + pid_file + "; echo begun"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        FilterOutput got = run_filter(shell_filter(c.script), dir.file("doc", "x"), 1);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(got.failure, "sh ran over 1 seconds") << c.name;
        EXPECT_EQ(got.bytes, "") << c.name;
        EXPECT_LT(seconds, 10) << c.name;
        const std::string pid = read_file(pid_file);
        ASSERT_FALSE(pid.empty()) << c.name;
        // The group was sent SIGKILL; its members are gone at once.
        for (int n = 0; n < 100 && still_running(pid); ++n) ::usleep(10000);
        EXPECT_FALSE(still_running(pid)) << c.name;
    }
}

TEST(DocumentFilterTest, OutputPastTheLimitIsCutAndTheFilterEnded) {
    TempDir dir;
    FilterOutput got = run_filter(shell_filter("exec yes word"), dir.file("f", ""), 10, 1000);
    EXPECT_EQ(got.failure, "");
    ASSERT_EQ(got.bytes.size(), 1000u);
    EXPECT_EQ(got.bytes.substr(0, 10), "word\nword\n");
}

}  // namespace
}  // namespace fyndo
