// Tests of the engine's calls as another program uses them: an index built
// through build_index is the one the program writes, searches on separate
// Searchers run at once and answer as they do one after the other, and a
// failure comes back as an Error of its kind, in this process.
#include "engine/fyndo.h"

#include "../common/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace fyndo {
namespace {

// The settings a run of the program starts from, quiet.
Settings quiet_settings() {
    Settings quiet;
    quiet.verbosity = 0;
    return quiet;
}

// Binary mode keeps each byte as it is on disk. A file that cannot be opened gives an empty
// string, not a failure, so callers check for content themselves.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The index file without the line that holds the time it was written.
std::string without_date(const std::string& index) {
    std::istringstream lines(index);
    std::string line, kept;
    // getline drops the newline and each kept line gets one back, so two files differing only in a
    // newline at their very end compare equal.
    while (std::getline(lines, line))
        if (line.rfind("# Indexed on:", 0) != 0) kept += line + '\n';
    return kept;
}

// A few documents with titles, META properties, headings and words that the
// removal of common words takes out.
class EngineIndex : public ::testing::Test {
protected:
    // The tests count on these words: "common" stands in all four documents, an author only in
    // a.html and b.html, and "tree" without "pear" only in a.html and d.html.
    void SetUp() override {
        docs_.file("a.html",
                   "<html><head><title>Apples</title><meta name=\"author\" content=\"Ann\"></head>"
                   "<body><h1>apple pie</h1> common red apple tree common</body></html>");
        docs_.file("b.html",
                   "<html><head><title>Pears</title><meta name=\"author\" content=\"Bob\"></head>"
                   "<body>common pear tree <em>green</em> common</body></html>");
        docs_.file("c.txt", "common plain text about apple and pear orchards");
        docs_.file("d.html", "<title>Trees</title>common oak tree, beech tree and apple tree");
    }

    // Gives back the path of the new index. The settings are read at the call, so a test that
    // needs other settings must change settings_ first.
    std::string build(const std::string& name) {
        IndexRequest request;
        request.roots = {docs_.path()};
        request.index_file = out_.path() + "/" + name;
        RunListener quiet;
        build_index(settings_, SourceSettings(), request, quiet);
        return request.index_file;
    }

    // The indexes go to a folder outside the indexed one; otherwise a second build would find the
    // first index among its documents.
    TempDir docs_, out_;
    Settings settings_ = quiet_settings();
};

TEST_F(EngineIndex, BuildIndexWritesWhatTheProgramWrites) {
    const std::string path = build("index.fyndora");
    const std::string built = read_file(path);
    ASSERT_NE(built.find("apple"), std::string::npos);
    // Moved away so that the file compared below can only come from the program, while both runs
    // are given the same output path.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".engine").c_str()), 0);
    // Verbosity 0 matches quiet_settings(), and the root and index file are the ones build() used.
    const std::string command = std::string(FYNDO_PROGRAM) + " -v 0 -i '" + docs_.path() + "' -f '" + path + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(without_date(built), without_date(read_file(path)));
}

TEST_F(EngineIndex, SearchersInTwoThreadsAnswerAsOneAfterTheOther) {
    // Both calls must come before the builds below, which index with these settings.
    settings_.meta_names.add("author", false);  // searched
    settings_.meta_names.add("author", true);   // and shown
    const std::string first = build("first.fyndora"), second = build("second.fyndora");
    std::vector<SearchRequest> requests;
    // The order matters: the checks below pick out requests 1, 3 and 4 by position.
    for (const char* query : {"apple", "tree and not pear", "ap* or green", "author=ann", "colour=red", "common"}) {
        SearchRequest request;
        request.query = query;
        request.index_files = {first, second};
        request.display_properties = {"author"};
        requests.push_back(request);
    }
    // Two documents in each index match this query, four over both, so the limit of 3 has
    // something to cut off.
    requests[1].max_hits = 3;
    std::vector<SearchAnswer> expected;
    // Each expected answer comes from a new Searcher, while each thread below keeps one for all
    // its requests. The comparison therefore also shows that a search leaves nothing behind that
    // changes a later one.
    for (const SearchRequest& request : requests) expected.push_back(Searcher(settings_).run(request));
    // Asserted, not expected, because the next line reads the first element.
    ASSERT_FALSE(expected[0].indexes.empty());
    EXPECT_FALSE(expected[0].indexes[0].hits.empty());
    ASSERT_EQ(expected[3].indexes.size(), 2u);
    ASSERT_EQ(expected[3].indexes[1].hits.size(), 1u);
    // The query says "ann", yet the property comes back as written in a.html.
    EXPECT_EQ(expected[3].indexes[1].hits[0].properties, std::vector<std::string>{"Ann"});
    // Request 4 asks for "colour", which was not added to the meta names.
    EXPECT_FALSE(expected[4].error_line.empty());  // an answer ended early is an answer too

    std::vector<SearchAnswer> answers[2];
    // Each thread has its own Searcher and its own output vector; only settings_ and requests are
    // shared.
    auto search_all = [&](std::vector<SearchAnswer>& out) {
        Searcher searcher(settings_);
        for (int round = 0; round < 20; ++round)
            for (const SearchRequest& request : requests) out.push_back(searcher.run(request));
    };
    // std::thread copies its arguments, so std::ref is needed for the answers to land in the
    // vectors here.
    std::thread one(search_all, std::ref(answers[0])), two(search_all, std::ref(answers[1]));
    // Both threads must have ended before their answers are read.
    one.join();
    two.join();
    for (const std::vector<SearchAnswer>& thread_answers : answers) {
        // 20 rounds of 6 requests make 120 answers, in request order, so answer 7 belongs to
        // request 7 % 6 = 1.
        ASSERT_EQ(thread_answers.size(), 20 * requests.size());
        for (std::size_t i = 0; i < thread_answers.size(); ++i)
            EXPECT_TRUE(thread_answers[i] == expected[i % requests.size()]) << requests[i % requests.size()].query;
    }
}

// What each call throws when it cannot go on; no call ends the process.
TEST_F(EngineIndex, FailuresAreErrorsOfTheirKind) {
    const std::string index = build("index.fyndora");
    const std::string text = out_.file("plain.txt", "no index here\n");
    std::string damaged = read_file(index);
    // Cutting off the last third leaves the beginning whole, so the file is still taken for an
    // index and fails as damaged, not as an unknown format.
    damaged.resize(damaged.size() * 2 / 3);
    const std::string cut = out_.file("cut.fyndora", damaged);
    const std::string missing = out_.path() + "/missing";
    IndexRequest to_missing_root{nullptr, {missing}, out_.path() + "/x.fyndora"};
    IndexRequest to_missing_folder{nullptr, {docs_.path()}, missing + "/x.fyndora"};

    struct Case {
        const char* what;
        std::function<void()> call;
        // Only the start is compared, as the rest may vary, such as the byte number of the damage.
        std::string message;  // its start
    } cases[] = {
        {"missing root", [&] { RunListener r; build_index(settings_, SourceSettings(), to_missing_root, r); },
         "Couldn't index \"" + missing + "\" (No such file or directory)."},
        {"unwritable output", [&] { RunListener r; build_index(settings_, SourceSettings(), to_missing_folder, r); },
         "Couldn't write the index file \"" + missing + "/x.fyndora\" (can't create a file in"},
        {"merge of a text file", [&] { RunListener quiet;
                                            // The sound index comes first, so the failure has to
                                            // name the second input.
                                            merge_index_files(settings_, {index, text}, out_.path() + "/m.fyndora", quiet); },
         "\"" + text + "\" has an unknown format."},
        {"dump of a missing file", [&] { dump_index(settings_, missing, stdout); },
         "Couldn't open the index file \"" + missing + "\"."},
        {"dump of a text file", [&] { dump_index(settings_, text, stdout); },
         "\"" + text + "\" has an unknown format."},
        {"dump of a damaged file", [&] { dump_index(settings_, cut, stdout); },
         "The index file \"" + cut + "\" is damaged at byte "},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        try {
            c.call();
            // Reached only if the call returned. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), Error::Kind::fatal) << c.what;
            EXPECT_EQ(error.exit_status(), 255) << c.what;
            // substr stops at the end of a shorter message, so that shows as a mismatch, not an
            // exception.
            EXPECT_EQ(error.message().substr(0, c.message.size()), c.message) << c.what << ": " << error.message();

        }
        ::testing::internal::GetCapturedStdout();
    }
    // Nothing was written where a run failed.
    EXPECT_NE(std::system(("test -e '" + out_.path() + "/x.fyndora' -o -e '" + out_.path() + "/m.fyndora'").c_str()), 0);
}

}  // namespace
}  // namespace fyndo

namespace fyndo {
namespace {

TEST_F(EngineIndex, IndexHoldsExactlyTheRecordedPaths) {
    const std::string index = build("paths.fyndora");
    EXPECT_TRUE(index_holds_path(index, docs_.path() + "/a.html"));
    EXPECT_TRUE(index_holds_path(index, docs_.path() + "/c.txt"));
    // Near misses: a doubled slash that names the same file on disk, the beginning of a recorded
    // path, the folder alone, the end of a path, and an empty string.
    for (const std::string& other : {docs_.path() + "/e.html", docs_.path() + "//a.html", docs_.path() + "/a.htm",
                                     docs_.path() + "/", std::string("a.html"), std::string()})
        EXPECT_FALSE(index_holds_path(index, other)) << other;
    // A missing file and one that is no index both answer false; neither throws.
    EXPECT_FALSE(index_holds_path(out_.path() + "/missing.fyndora", docs_.path() + "/a.html"));
    EXPECT_FALSE(index_holds_path(out_.file("junk.fyndora", "junk\n"), docs_.path() + "/a.html"));
}

// The record paths and header lines as data, read without a search: the
// same as a search reports them.
TEST_F(EngineIndex, RecordPathsAndHeaderLinesWithoutASearch) {
    const std::string index = build("data.fyndora");
    StringList paths;
    ASSERT_TRUE(index_record_paths(index, paths));
    // Sorted so that the test does not depend on the order of the records.
    std::sort(paths.begin(), paths.end());
    const std::string root = docs_.path();
    EXPECT_EQ(paths, (StringList{root + "/a.html", root + "/b.html", root + "/c.txt", root + "/d.html"}));

    SearchRequest request;
    request.query = "apple";
    request.index_files = {index};
    const SearchAnswer answer = Searcher(settings_).run(request);
    ASSERT_EQ(answer.indexes.size(), 1u);
    StringList searched;
    // Taken by value because the newline is removed from the copy; index_header_lines gives its
    // lines without one.
    for (std::string line : answer.indexes[0].header_lines) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        searched.push_back(line);
    }
    const StringList lines = index_header_lines(index);
    // Without this, two empty lists would pass as equal.
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines, searched);

    const std::string missing = out_.path() + "/missing.fyndora";
    const std::string junk = out_.file("junk2.fyndora", "junk\n");
    for (const std::string& bad : {missing, junk}) {
        // Filled beforehand to show that a failed call empties the list and does not leave old
        // paths in it.
        paths = {"left over"};
        EXPECT_FALSE(index_record_paths(bad, paths)) << bad;
        EXPECT_TRUE(paths.empty()) << bad;
        EXPECT_TRUE(index_header_lines(bad).empty()) << bad;
    }
}

}  // namespace
}  // namespace fyndo
