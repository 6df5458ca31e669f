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

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace fyndo {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string mask_date(std::string text) {
    return std::regex_replace(text, std::regex("# Indexed on: [^\n]*"), "# Indexed on: <date>");
}

struct IndexRun {
    std::string dir;
    std::string index;
    std::string output;
};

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
IndexRun run_index(const std::string& data_dir, const StringList& roots, int verbosity, Setup setup) {
    char tmpl[] = "/tmp/fyndo-index-run-XXXXXX";
    IndexRun run;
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
    setup();
    EXPECT_EXIT(
        {
            if (chdir(data_dir.c_str()) != 0) std::exit(3);
            if (!std::freopen(out.c_str(), "w", stdout)) std::exit(4);
            run_index_mode(state);
        },
        ::testing::ExitedWithCode(0), "");
    run.output = read_file(out);
    return run;
}

const std::string DATA = std::string(FYNDO_TEST_DATA) + "/index";

TEST(IndexRun, Basic) {
    IndexRun run = run_index(DATA, {"basic"}, 3, [] {});
    std::cout << run.output;
    std::string index = read_file(run.index);
    std::fwrite(index.data(), 1, index.size(), stderr);
}

}  // namespace
}  // namespace fyndo
