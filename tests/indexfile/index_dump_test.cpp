// Dump tests beyond the end-to-end cases: the path shown for a record line
// without double quotes, and damaged files that must neither crash the dump
// nor make it read past the end.
#include "indexfile/index_dump.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"

#include <gtest/gtest.h>

#include "common/index_builder.h"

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

std::string dump(const std::string& bytes, int verbosity, std::string* damage = nullptr) {
    std::string name = temp_index(bytes);
    Settings settings;
    settings.verbosity = verbosity;
    IndexFile file;
    EXPECT_TRUE(file.open(name));
    ::testing::internal::CaptureStdout();
    IndexReader reader(file);
    std::string found = Dump(settings, stdout).run(reader);
    if (damage) *damage = found;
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

// A dump writes only to its own stream, and one Dump object dumps file after
// file, each from a fresh start: a damaged file's place and its unfinished
// last line do not carry over to the next.
TEST(DecodeTest, DumpWritesToItsStreamAndStartsAfreshEachRun) {
    const std::string good = fixture("props.idx");
    const std::string sound_dump = dump(good, 3);
    std::string damaged_name = temp_index(good.substr(0, good.size() - 1));
    std::string good_name = temp_index(good);
    Settings settings;
    settings.verbosity = 3;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Dump to_file(settings, out);
    ::testing::internal::CaptureStdout();
    std::string damages;
    for (const std::string& name : {damaged_name, good_name}) {
        IndexFile file;
        ASSERT_TRUE(file.open(name));
        IndexReader reader(file);
        damages += "[" + to_file.run(reader) + "]";
    }
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(damages, "[at byte " + std::to_string(good.rfind('\n', good.size() - 2) + 1) + ", in the meta-name line][]");
    std::string written(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    ASSERT_EQ(std::fread(&written[0], 1, written.size(), out), written.size());
    std::fclose(out);
    // The cut dump ends with the newline the dump adds, then the whole file follows.
    EXPECT_EQ(written, sound_dump + sound_dump);
    ::unlink(damaged_name.c_str());
    ::unlink(good_name.c_str());
}

// A damaged file is dumped up to the damage, the dump ends at a line end,
// and the result says where the damage was met; a sound file has none.
TEST(DecodeTest, DamageIsReportedWithItsPlace) {
    const std::string good = fixture("props.idx");
    std::string damage;
    for (int verbosity : {3, 4}) {
        dump(good, verbosity, &damage);
        EXPECT_EQ(damage, "") << verbosity;
        dump(fixture("nowords.idx"), verbosity, &damage);
        EXPECT_EQ(damage, "") << verbosity;
    }
    const std::string full = dump(good, 3);
    const std::size_t offsets = good.find('\n', good.find("# Stemming")) + 1;
    const std::size_t words = offsets + 135 * 16 + 1;
    const std::size_t last_line = good.rfind('\n', good.size() - 2) + 1;
    std::string lacking = good;
    lacking[good.find("prop:") + 5] = 9;  // the location names file 9
    struct Case {
        const char* what;
        std::string bytes;
        int verbosity;
        std::string damage;
        std::size_t printed;  // how much of the sound dump comes first
    } cases[] = {
        {"cut in a header line", good.substr(0, 30), 3,
         "at byte " + std::to_string(good.rfind('\n', 29) + 1) + ", in the header", 30},
        {"cut in the offsets line", good.substr(0, offsets + 100), 3,
         "at byte " + std::to_string(offsets) + ", in the offsets line", offsets + 100},
        {"cut in the word section", good.substr(0, words + 3), 3,
         "at byte " + std::to_string(words + 3) + ", in the word section", full.find("prop:") + 3},
        {"cut in the meta-name line", good.substr(0, good.size() - 1), 3,
         "at byte " + std::to_string(last_line) + ", in the meta-name line", full.size() - 1},
        {"file offset outside the records", std::string(good).replace(last_line - 17, 16, "0000000000000001"), 3,
         "at byte " + std::to_string(last_line - 17) + ", in the file-offsets line", 0},
        {"location of a file the index lacks", lacking, 4,
         "at byte " + std::to_string(good.find("prop:") + 5) + ", in the word section", 0},
    };
    for (const Case& c : cases) {
        std::string out = dump(c.bytes, c.verbosity, &damage);
        EXPECT_EQ(damage, c.damage) << c.what;
        ASSERT_FALSE(out.empty()) << c.what;
        EXPECT_EQ(out.back(), '\n') << c.what;
        EXPECT_EQ(out.substr(0, c.printed), full.substr(0, c.printed)) << c.what;
    }
}

// An index cut short in place by another program after the dump opened it
// (pages before its old end): the dump stops where the bytes end and
// reports the damage, as for a file short from the start; no fault.
TEST(DecodeTest, IndexCutShortAfterOpeningIsDamaged) {
    fyndo_test::TestIndex index;
    index.word("apple", {{1, 5, 1, 1}, {600, 7, 1, 1}});
    for (int n = 1; n <= 600; ++n)
        index.file("d/page-" + std::to_string(n) + ".html", "The title of page number " + std::to_string(n));
    const std::string bytes = fyndo_test::build_index(index);
    ASSERT_GT(bytes.size(), 40000u);
    const std::string full = dump(bytes, 3);
    for (long cut : {20000L, 300L}) {
        SCOPED_TRACE(cut);
        std::string name = temp_index(bytes);
        Settings settings;
        settings.verbosity = 3;
        IndexFile file;
        ASSERT_TRUE(file.open(name));
        ASSERT_EQ(::truncate(name.c_str(), cut), 0);
        ::testing::internal::CaptureStdout();
        IndexReader reader(file);
        std::string damage = Dump(settings, stdout).run(reader);
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        ::unlink(name.c_str());
        EXPECT_EQ(damage.compare(0, 8, "at byte "), 0) << damage;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        EXPECT_LT(out.size(), full.size());
    }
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
            Settings settings;
            settings.verbosity = round % 2 ? 4 : 3;
            IndexFile file;
            IndexReader reader(file);
            if (file.open(name)) Dump(settings, stdout).run(reader);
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
