// Merge tests beyond the end-to-end cases: damaged inputs end with a clear
// fatal error (never a crash or a read past the end), and nothing of an
// earlier merge step leaks into the next output.
#include "merge/merge.h"

#include "config/settings.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace fyndo {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string fixture(const std::string& name) { return read_file(std::string(FYNDO_TEST_DATA) + "/merge/" + name); }

class MergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fyndo-merge-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        reset_settings();
        settings.verbosity = 0;
        clear_stop_words();
        number_table_clear(file_offset_table);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// The position of the first occurrence of `what` in the word section of xy.idx
// (after the offsets line).
std::size_t word_section_find(const std::string& bytes, const std::string& what) {
    std::size_t start = bytes.find('\n', bytes.find("# Stemming Applied:")) + 1;
    start = bytes.find('\n', start) + 1;
    return bytes.find(what, start);
}

TEST_F(MergeTest, DamagedInputsEndWithAFatalError) {
    const std::string good = fixture("xy.idx");
    const std::size_t apple = word_section_find(good, "apple:");
    const std::size_t pear = word_section_find(good, "pear:");
    const std::size_t stop_line = word_section_find(good, "and \n");
    ASSERT_NE(apple, std::string::npos);
    ASSERT_NE(pear, std::string::npos);
    ASSERT_NE(stop_line, std::string::npos);
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    } cases[] = {
        {"cut inside the word section", [&](std::string& b) { b.resize(apple + 8); }},
        {"cut inside the file records", [&](std::string& b) { b.resize(stop_line + 12); }},
        {"last entry without its closing 0", [&](std::string& b) { b[stop_line - 1] = '\x80'; }},
        {"word without its colon", [&](std::string& b) { b[pear + 4] = 'x'; }},
        {"file number beyond the records", [&](std::string& b) { b[pear + 5] = '\x05'; }},
        {"number that never ends", [&](std::string& b) {
             for (std::size_t i = apple + 6; i < stop_line - 1; ++i) b[i] = '\xFF';
         }},
        {"stop-word line beyond the end", [&](std::string& b) {
             std::size_t offsets = b.find('\n', b.find("# Stemming Applied:")) + 1;
             b.replace(offsets + 132 * 16, 16, "0000000099999999");
         }},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.what);
        std::string bytes = good;
        damage.apply(bytes);
        write_file(path("bad.idx"), bytes);
        write_file(path("good.idx"), good);
        EXPECT_EQ(fatal_message_of([&] { merge_indexes(path("good.idx"), path("bad.idx"), path("out.idx")); }),
                  "The index file \"" + path("bad.idx") + "\" is damaged.");
        EXPECT_NE(::access(path("out.idx").c_str(), F_OK), 0);
    }
}

// Random byte damage anywhere in an input: the merge either completes or
// ends in a fatal error (status 255); it never dies of a signal.
TEST_F(MergeTest, RandomDamageNeverCrashes) {
    const std::string inputs[] = {fixture("xy.idx"), fixture("dateauth.idx"), fixture("repeat.idx")};
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = inputs[round % 3];
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
        if (round % 7 == 0) bytes.resize(random() % bytes.size());
        write_file(path("bad.idx"), bytes);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            try {
                merge_indexes(path("bad.idx"), path("bad.idx"), path("out.idx"));
            } catch (const Error& error) {
                std::_Exit(error.exit_status());
            }
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << " died of signal " << WTERMSIG(status);
        int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == 255) << "round " << round;
    }
}

// Positions left in the file-offsets table by an earlier step (here ten of
// them) must not reach the file-offsets line of a smaller merge.
TEST_F(MergeTest, EarlierFileOffsetsAreNotWritten) {
    for (long k = 0; k < 10; ++k) number_table_insert(file_offset_table, k, 1000 + k);
    write_file(path("a.idx"), fixture("alpha.idx"));
    write_file(path("b.idx"), fixture("beta.idx"));
    merge_indexes(path("a.idx"), path("b.idx"), path("out.idx"));
    std::string merged = read_file(path("out.idx"));
    // The file-offsets line follows the two 0 bytes that end the last file
    // record; after it comes the (empty) meta-name line.
    ASSERT_EQ(merged.substr(merged.size() - 2), "\n\n");
    std::size_t line_start = merged.rfind(std::string("\0\0", 2), merged.size() - 2) + 2;
    EXPECT_EQ(merged.size() - 2 - line_start, 3u * 16) << "three files, three positions";
}

}  // namespace
}  // namespace fyndo
