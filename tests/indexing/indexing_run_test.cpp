// Indexing run: its own numbering, stop words and tables, and the same index
// sections as the run's shared tables give.
#include "indexing/indexing_run.h"

#include "indexfile/index_writer.h"
#include "test_reset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fyndo {
namespace {

// The settings of the runs this file's tests make.
Settings settings;

class IndexingRunTest : public ::testing::Test {
protected:
    void SetUp() override { reset_indexing_state(settings); }
    void TearDown() override { reset_indexing_state(settings); }

    static int add(DocumentSink& sink, const std::string& text, const std::string& path, bool no_contents = false) {
        DocumentStream stream;
        stream.open_memory(text);
        return sink.add_document(stream, path, "Title of " + path, no_contents);
    }

    static std::string written(const std::function<void(std::FILE*)>& write) {
        std::FILE* f = std::tmpfile();
        write(f);
        std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
        std::rewind(f);
        out.resize(std::fread(&out[0], 1, out.size(), f));
        std::fclose(f);
        return out;
    }
};

const char* const DOCUMENTS[] = {
    "<title>The river</title> the river runs to the sea",
    "<h1>Sea</h1> <!-- a comment --> rivers &amp; seas",
    "",
    "one more river",
};

TEST_F(IndexingRunTest, WritesWhatTheSharedTablesWrite) {
    settings.ignore_words = {"the", "to"};
    settings.index_comments = true;
    add_configured_stop_words(settings);
    IndexingRun run(settings);
    ParserSink shared{settings};
    for (bool no_contents : {false, true}) {
        int n = 0;
        for (const char* text : DOCUMENTS) {
            const std::string path = "doc" + std::to_string(n++) + (no_contents ? "-title" : "");
            EXPECT_EQ(add(run, text, path, no_contents), add(shared, text, path, no_contents)) << path;
        }
    }
    EXPECT_EQ(run.file_count(), 8);
    EXPECT_EQ(file_count(), 8);
    EXPECT_EQ(run.distinct_word_count(), distinct_word_count());
    EXPECT_EQ(written([&](std::FILE* f) {
                  IndexWriter writer(settings, f);
                  writer.write_word_section(run.words_in_order(), run.stop_words(), run.files());
                  writer.write_stop_word_section(run.stop_words());
                  writer.write_file_section(run.files());
              }),
              written([&](std::FILE* f) {
                  IndexWriter writer(settings, f);
                  writer.write_word_section(words_in_order(settings), shared_stop_words(), file_list);
                  writer.write_stop_word_section(shared_stop_words());
                  writer.write_file_section(file_list);
              }));
}

TEST_F(IndexingRunTest, RunsAreSeparateAndNumberTheirOwnFiles) {
    Settings with_stop_words = settings;
    with_stop_words.ignore_words = {"river"};
    IndexingRun first(settings), second(with_stop_words);
    for (int n = 0; n < 130; ++n) add(first, "river", "f" + std::to_string(n));
    add(second, "river sea", "s");
    EXPECT_EQ(first.file_count(), 130);
    EXPECT_EQ(second.file_count(), 1);
    EXPECT_EQ(file_count(), 0);  // the shared tables saw none of it

    auto river = first.words_in_order();
    ASSERT_EQ(river.size(), 1u);
    ASSERT_EQ(river[0]->locations.size(), 130u);
    EXPECT_EQ(river[0]->locations[126].file_number, 127);
    EXPECT_EQ(river[0]->locations[127].file_number, 129);  // 128 is skipped
    EXPECT_EQ(first.files().word_count(129), 1);

    auto sea = second.words_in_order();
    ASSERT_EQ(sea.size(), 1u);  // "river" is one of its stop words
    EXPECT_EQ(sea[0]->word, "sea");
    EXPECT_EQ(sea[0]->locations[0].file_number, 1);
    EXPECT_FALSE(first.stop_words().contains("river"));
}

TEST_F(IndexingRunTest, CommonWordsBecomeStopWordsOfTheRun) {
    settings.ignore_words = {"the"};
    settings.ignore_limit_percent = 50;
    settings.ignore_limit_count = 2;
    IndexingRun run(settings);
    add(run, "the river and the sea", "a");
    add(run, "the river and a lake", "b");
    add(run, "a sea", "c");
    // "river", "and", "sea" and "a" are in at least half the files.
    EXPECT_EQ(run.remove_common_words(), 4);
    EXPECT_TRUE(run.stop_words().contains("river"));
    EXPECT_FALSE(run.stop_words().contains("lake"));
    EXPECT_FALSE(shared_stop_words().contains("river"));
    std::vector<std::string> removed = run.removed_words();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "and", "river", "sea"}));
}

}  // namespace
}  // namespace fyndo
