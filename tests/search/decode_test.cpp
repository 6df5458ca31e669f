// Dump tests beyond the end-to-end cases: the path shown for a record line
// without double quotes, and damaged files that must neither crash the dump
// nor make it read past the end.
#include "search/decode.h"

#include "config/settings.h"
#include "indexfile/index_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fyndo {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(FYNDO_TEST_DATA) + "/merge/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temp_index(const std::string& bytes) {
    char pattern[] = "/tmp/fyndo-decode-test-XXXXXX";
    int fd = ::mkstemp(pattern);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return pattern;
}

std::string dump(const std::string& bytes, int verbosity) {
    std::string name = temp_index(bytes);
    reset_settings();
    settings.verbosity = verbosity;
    IndexFile file;
    EXPECT_TRUE(file.open(name));
    ::testing::internal::CaptureStdout();
    decode_index(file);
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    ::unlink(name.c_str());
    return out;
}

// A record line without a double quote shows whole, less its newline, where
// the path would stand.
TEST(DecodeTest, RecordLineWithoutQuotesShowsWhole) {
    std::string bytes = fixture("apple.idx");
    std::size_t record = bytes.find("d/one.html \"One\" 1\n");
    ASSERT_NE(record, std::string::npos);
    bytes.replace(record, 19, "d/one.html 'One' 1\n");
    std::string out = dump(bytes, 4);
    EXPECT_NE(out.find("\napple: d/one.html 'One' 1 120 d/three.html 45\n"), std::string::npos) << out;
}

// Random damage: the dump ends normally every time.
TEST(DecodeTest, RandomDamageNeverCrashes) {
    const std::string inputs[] = {fixture("apple.idx"), fixture("props.idx"), fixture("nowords.idx")};
    std::mt19937 random(777);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = inputs[round % 3];
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
        if (round % 5 == 0) bytes.resize(random() % bytes.size());
        std::string name = temp_index(bytes);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            reset_settings();
            settings.verbosity = round % 2 ? 4 : 3;
            IndexFile file;
            if (file.open(name)) decode_index(file);
            std::fflush(stdout);
            std::_Exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::unlink(name.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "round " << round << " died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace fyndo
