// Merge tests beyond the end-to-end cases: damaged inputs end with a clear
// fatal error (never a crash or a read past the end), nothing of an earlier
// merge step leaks into the next output, a merge of several inputs leaves
// no intermediate file behind and keeps its tables to itself.
#include "merge/merge.h"
#include "merge/merge_run.h"

#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_table.h"
#include "common/errors.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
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

std::string data_path(const std::string& name) { return std::string(FYNDO_TEST_DATA) + "/merge/" + name; }
std::string fixture(const std::string& name) { return read_file(data_path(name)); }

class MergeTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    void SetUp() override {
        char pattern[] = "/tmp/fyndo-merge-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        settings.verbosity = 0;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
    StopWords stop_words_;
    RunListener quiet_;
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
        EXPECT_EQ(fatal_message_of([&] {
                      merge_indexes(settings, stop_words_, path("good.idx"), path("bad.idx"), path("out.idx"), quiet_);
                  }),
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
                merge_indexes(settings, stop_words_, path("bad.idx"), path("bad.idx"), path("out.idx"), quiet_);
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

// The file positions of an earlier, larger merge of the same process must
// not reach the file-offsets line of a smaller merge.
TEST_F(MergeTest, EarlierFileOffsetsAreNotWritten) {
    write_file(path("big1.idx"), fixture("big1.idx"));
    write_file(path("big2.idx"), fixture("big2.idx"));
    merge_indexes(settings, stop_words_, path("big1.idx"), path("big2.idx"), path("big.idx"), quiet_);
    write_file(path("a.idx"), fixture("alpha.idx"));
    write_file(path("b.idx"), fixture("beta.idx"));
    merge_indexes(settings, stop_words_, path("a.idx"), path("b.idx"), path("out.idx"), quiet_);
    std::string merged = read_file(path("out.idx"));
    // The file-offsets line follows the two 0 bytes that end the last file
    // record; after it comes the (empty) meta-name line.
    ASSERT_EQ(merged.substr(merged.size() - 2), "\n\n");
    std::size_t line_start = merged.rfind(std::string("\0\0", 2), merged.size() - 2) + 2;
    EXPECT_EQ(merged.size() - 2 - line_start, 3u * 16) << "three files, three positions";
}

// The line of an index file that offsets-line entry `entry` points at.
std::string line_at_entry(const std::string& bytes, int entry) {
    std::size_t offsets = bytes.find('\n', bytes.find("# Stemming Applied:")) + 1;
    std::size_t at = std::stoul(bytes.substr(offsets + static_cast<std::size_t>(entry) * 16, 16));
    return bytes.substr(at, bytes.find('\n', at) - at);
}

class MergeRunTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    RunListener quiet_;
    void SetUp() override { settings.verbosity = 0; }
    std::set<std::string> entries() const {
        std::set<std::string> names;
        DIR* d = ::opendir(dir_.c_str());
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        ::closedir(d);
        return names;
    }
    MergeOptions in_dir(const std::string& prefix) const {
        MergeOptions options;
        options.temporary_prefix = dir_ + "/" + prefix;
        return options;
    }
    TempDir temp_;
    const std::string& dir_ = temp_.path();
};

// Whether the run completes or fails part-way, when it returns or throws
// its intermediate files are gone: only the output (if any) is left.
TEST_F(MergeRunTest, IntermediateFilesAreGoneWhenTheRunEnds) {
    const std::string out = dir_ + "/out";
    struct Case {
        const char* what;
        StringList inputs;
        bool completes;
    } cases[] = {
        {"four inputs, both intermediates used", {data_path("xy.idx"), data_path("yz.idx"), data_path("alpha.idx"),
                                                   data_path("beta.idx")}, true},
        {"the second step fails after the first wrote its file", {data_path("alpha.idx"), data_path("beta.idx"),
                                                                   dir_ + "/missing"}, false},
        {"the first step fails", {dir_ + "/m1", dir_ + "/m2", dir_ + "/m3", dir_ + "/m4"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(out.c_str());
        std::optional<Error> error = error_of([&] { MergeRun(settings, c.inputs, out, in_dir("t-")).run(quiet_); });
        EXPECT_EQ(!error, c.completes);
        EXPECT_EQ(entries(), c.completes ? std::set<std::string>{"out"} : std::set<std::string>{});
    }
}

TEST_F(MergeRunTest, TemporariesAreCreatedOnlyWhenNeeded) {
    // With nowhere to create them, a run that needs one fails before merging ...
    const MergeOptions nowhere = in_dir("no-such-dir/t-");
    const StringList three = {data_path("alpha.idx"), data_path("beta.idx"), data_path("xy.idx")};
    EXPECT_EQ(fatal_message_of([&] { MergeRun(settings, three, dir_ + "/out", nowhere).run(quiet_); }),
              "Couldn't create a temporary file for the merge.");
    EXPECT_TRUE(entries().empty());
    // ... while two inputs merge straight into the output.
    const StringList two = {data_path("alpha.idx"), data_path("beta.idx")};
    EXPECT_EQ(fatal_message_of([&] { MergeRun(settings, two, dir_ + "/out", nowhere).run(quiet_); }), "<no error>");
    EXPECT_EQ(entries(), std::set<std::string>{"out"});
}

// The merged meta names, the stemming flag and the stop words belong to the
// run: the output has them, the settings and the shared stop-word table are
// left as they were.  The configured IgnoreWords start the run's table.
TEST_F(MergeRunTest, TheRunKeepsItsTablesToItself) {
    settings.ignore_words = {"zulu"};
    settings.meta_names.add("declared", true);  // the run numbers its names from 2 all the same
    const std::string stemmed = dir_ + "/stemmed", words = dir_ + "/words";
    MergeRun(settings, {data_path("stemmed.idx"), data_path("stemmed.idx")}, stemmed).run(quiet_);
    MergeRun(settings, {data_path("xy.idx"), data_path("props.idx")}, words).run(quiet_);

    EXPECT_NE(read_file(stemmed).find("# Stemming Applied: 1\n"), std::string::npos);
    const std::string merged = read_file(words);
    EXPECT_NE(merged.find("# Stemming Applied: 0\n"), std::string::npos);
    const std::string stop_line = line_at_entry(merged, 132);
    EXPECT_NE(stop_line.find("zulu "), std::string::npos) << stop_line;
    EXPECT_NE(stop_line.find("and "), std::string::npos) << stop_line;
    EXPECT_EQ(line_at_entry(merged, 131), "first\"1 second\"2 ");

    EXPECT_FALSE(settings.use_stemming);
    ASSERT_EQ(settings.meta_names.size(), 1u);
    EXPECT_EQ(settings.meta_names.lookup("first"), 1);
    EXPECT_EQ(settings.meta_names.add("next", false), 3);
}

}  // namespace
}  // namespace fyndo
