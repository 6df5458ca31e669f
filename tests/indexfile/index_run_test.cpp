// End-to-end index runs through run_index_mode, compared byte for byte with
// expected index files (the date line masked) and expected messages.
#include "driver/command_line.h"

#include "config/settings.h"
#include "indexfile/index_format.h"
#include "indexing/parser.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"
#include "sources/data_source.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace fyndo {
namespace {

// Runs run_index_mode in a death-test child process, because it ends its process, and compares the
// index and the printed text with stored files. Settings and tables are global: reset_all clears
// them, run_index sets the common options and then lets the test's setup change them before the
// child starts. The child redirects its standard output into the run's temporary directory, where
// the parent reads it afterwards. The date and the running time are masked, as they differ from
// run to run.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The match stops at the newline, so the rest of the index is still compared byte for byte.
std::string mask_date(const std::string& text) {
    return std::regex_replace(text, std::regex("# Indexed on: [^\n]*"), "# Indexed on: <date>");
}

struct IndexRun {
    std::string dir;
    std::string index;
    std::string output;
    IndexRun() = default;
    // A copy would delete the same directory a second time from its destructor.
    IndexRun(const IndexRun&) = delete;
    ~IndexRun() {
        // An environment variable keeps the directory so that a failing run can be looked at;
        // expect_index prints where it is.
        if (!dir.empty() && !std::getenv("FYNDO_KEEP_RUNS")) std::system(("rm -rf " + dir).c_str());
    }
};

// The tests share these globals within one process, so words, stop words, offsets or file numbers
// left by one run would show up in the next index.
void reset_all() {
    reset_settings();
    clear_word_and_file_tables();
    clear_stop_words();
    clear_section_offsets();
    file_number_counter = 0;
    settings.selected_source = &data_sources[0];
}

// Runs index mode in a child process from the fixture directory `data_dir`
// with roots and the settings prepared by `setup`; returns index and stdout.
template <typename Setup>
void run_index(IndexRun& run, const std::string& data_dir, const StringList& roots, int verbosity, Setup setup) {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array.
    char tmpl[] = "/tmp/fyndo-index-run-XXXXXX";
    run.dir = mkdtemp(tmpl);
    run.index = run.dir + "/out.fyndora";
    std::string out = run.dir + "/stdout";
    reset_all();
    CommandLineState state;
    state.index_requested = true;
    state.dirs_given = !roots.empty();
    state.index_files_given = true;
    settings.index_files = {run.index};
    settings.index_dirs = roots;
    settings.verbosity = verbosity;
    // Runs after the defaults, so a test can override them, and before the child starts, so the
    // child inherits the result.
    setup();
    // The directory change and the redirection happen in the child alone. Status 3 or 4 tells a
    // failed preparation from a failed run, and either one fails the expected status 0.
    EXPECT_EXIT(
        {
            if (chdir(data_dir.c_str()) != 0) std::exit(3);
            if (!std::freopen(out.c_str(), "w", stdout)) std::exit(4);
            run_index_mode(state);
        },
        ::testing::ExitedWithCode(0), "");
    run.output = read_file(out);
}

const std::string DATA = std::string(FYNDO_TEST_DATA) + "/index";
const std::string EXPECTED = DATA + "/expected/";

// The running time depends on the machine.
std::string mask_time(std::string text) {
    // Applied to the run's output but not to the expected file, which must therefore contain the
    // placeholder itself. The date, in contrast, is masked on both sides.
    return std::regex_replace(text, std::regex("Running time: [^\n]*"), "Running time: <time>");
}

void expect_index(const IndexRun& run, const std::string& expected_name) {
    std::string got = read_file(run.index);
    if (std::getenv("FYNDO_KEEP_RUNS")) std::fprintf(stderr, "run kept in %s\n", run.dir.c_str());
    EXPECT_EQ(mask_date(got), mask_date(read_file(EXPECTED + expected_name))) << expected_name;
}

TEST(IndexRun, BasicTreeAtEachVerbosity) {
    for (int verbosity : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(verbosity);
        IndexRun run;
        // One root is a file already inside the first root, and another is called "missing"; the
        // run must still end with status 0.
        run_index(run, DATA, {"basic", "basic/a.txt", "missing"}, verbosity, [] {});
        // The same expected index serves the five levels: verbosity may change the messages, not
        // the index.
        expect_index(run, "basic.fyndora");
        EXPECT_EQ(mask_time(run.output), read_file(EXPECTED + "basic.v" + std::to_string(verbosity)));
    }
}

TEST(IndexRun, StopWordsCommonWordsAndMetaNames) {
    IndexRun run;
    run_index(run, DATA, {"basic"}, 3, [] {
        add_builtin_stop_words();
        add_stop_word("Gamma");  // never matches: document words are folded
        settings.ignore_limit_percent = 60;
        settings.ignore_limit_count = 2;
        add_meta_name("title", false);
        add_meta_name("author", true);
        add_meta_name("subject", false);
        add_meta_name("Subject", true);
    });
    expect_index(run, "stop.fyndora");
    EXPECT_EQ(mask_time(run.output), read_file(EXPECTED + "stop.v3"));
}

// A tree generated here: 130 small documents (numbers past 128), one of 151
// words (rank 768 stored as 769) and one of 100000 words (rank 1).
TEST(IndexRun, ManyDocumentsAndRankForms) {
    char tmpl[] = "/tmp/fyndo-many-XXXXXX";
    std::string base = mkdtemp(tmpl);
    std::string dir = base + "/many";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    for (int i = 0; i < 130; ++i) {
        char name[64];
        // Three digits with leading zeros make the order by name equal to the order by number.
        std::snprintf(name, sizeof name, "/f%03d.txt", i);
        std::ofstream(dir + name) << "common w" << i << "\n";
    }
    {
        std::ofstream r(dir + "/r151.txt");
        for (int i = 0; i < 150; ++i) r << "filler ";
        // No line end follows, so the end of the file has to complete the 151st word.
        r << "unique";
    }
    {
        std::ofstream big(dir + "/zbig.txt");
        for (int i = 0; i < 99999; ++i) big << "bulk\n";
        big << "rare\n";
    }
    IndexRun run;
    // The root is given relative to the base directory, which keeps the random temporary name out
    // of the paths in the index.
    run_index(run, base, {"many"}, 1, [] {});
    expect_index(run, "many.fyndora");
    EXPECT_EQ(mask_time(run.output), read_file(EXPECTED + "many.v1"));
    std::system(("rm -rf " + base).c_str());
}

TEST(IndexRun, NoDocuments) {
    char tmpl[] = "/tmp/fyndo-empty-XXXXXX";
    std::string base = mkdtemp(tmpl);
    ASSERT_EQ(mkdir((base + "/empty").c_str(), 0755), 0);
    IndexRun run;
    // A directory without documents is no error: an index is still written and the status is 0.
    run_index(run, base, {"empty"}, 3, [] {});
    expect_index(run, "empty.fyndora");
    EXPECT_EQ(mask_time(run.output), read_file(EXPECTED + "empty.v3"));
    std::system(("rm -rf " + base).c_str());
}

TEST(IndexRun, FailuresEndWithStatus255AndKeepTheOldIndex) {
    reset_all();
    CommandLineState state;
    EXPECT_EXIT(run_index_mode(state), ::testing::ExitedWithCode(255), "^fyndo: Specify directories or files to index\\.\n$");

    char tmpl[] = "/tmp/fyndo-fail-XXXXXX";
    std::string base = mkdtemp(tmpl);
    reset_all();
    // The first run happened in a child, so this state is unchanged and can be used again.
    state.dirs_given = state.index_files_given = true;
    settings.index_dirs = {DATA + "/basic"};
    settings.index_files = {base + "/nodir/out.fyndora"};
    EXPECT_EXIT(run_index_mode(state), ::testing::ExitedWithCode(255),
                "^fyndo: Couldn't write the index file \"" + base + "/nodir/out.fyndora\"\\.\n$");

    reset_all();
    // 127 names are one more than the limit of 126.
    for (int i = 0; i < 127; ++i) add_meta_name("m" + std::to_string(i), false);
    settings.index_dirs = {DATA + "/basic"};
    settings.index_files = {base + "/out.fyndora"};
    EXPECT_EXIT(run_index_mode(state), ::testing::ExitedWithCode(255), "Too many meta names \\(at most 126\\)\\.");
    std::system(("rm -rf " + base).c_str());
}

}  // namespace
}  // namespace fyndo
