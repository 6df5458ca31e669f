// Indexing run: its own numbering, stop words and tables, and the same index
// sections as a parser over tables of its own gives.
#include "indexing/indexing_run.h"

#include "indexing/document_filter.h"

#include "config/settings.h"
#include "indexfile/index_writer.h"
#include "indexfile/run_index.h"
#include "indexing/word_pieces.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fyndo {
namespace {


class IndexingRunTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes

    static int add(DocumentSink& sink, const std::string& text, const std::string& path, bool no_contents = false) {
        DocumentStream stream;
        stream.open_memory(text);
        return sink.add_document(stream, path, "Title of " + path, no_contents);
    }

    // The word section of these words as an index run writes it.
    static void write_word_section(const std::vector<const WordEntry*>& words, const StopWords& stop_words,
                                   const FileList& files, IndexWriter& writer) {
        write_words(TablePieces(words), stop_words, files, 1, writer, nullptr);
    }
    static void write_word_section(IndexingRun& run, IndexWriter& writer) {
        write_word_section(run.words_in_order(), run.stop_words(), run.files(), writer);
    }
    // The first walk of an index run: the very common words become stop
    // words; gives how many.
    static long remove_common_words(IndexingRun& run) {
        const std::vector<const WordEntry*> words = run.words_in_order();
        IndexSummary summary;
        count_words(TablePieces(words), run, summary);
        return summary.removed_common;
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

// The parts of a run put together by hand: the configured stop words, a
// parser over a table of its own, and the numbering of add_numbered_document.
class HandMadeRun final : public DocumentSink {
public:
    explicit HandMadeRun(const Settings& settings)
        : stop_words(StopWords::from_settings(settings)), parser(settings, stop_words, words) {}
    int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                     bool no_contents) override {
        return add_numbered_document(parser, files, last_file_number, stream, path, title, no_contents);
    }
    StopWords stop_words;
    WordTable words;
    FileList files;
    int last_file_number = 0;
    DocumentParser parser;
};

TEST_F(IndexingRunTest, WritesWhatItsPartsWrite) {
    settings.ignore_words = {"the", "to"};
    settings.index_comments = true;
    IndexingRun run(settings);
    HandMadeRun parts(settings);
    for (bool no_contents : {false, true}) {
        int n = 0;
        for (const char* text : DOCUMENTS) {
            const std::string path = "doc" + std::to_string(n++) + (no_contents ? "-title" : "");
            EXPECT_EQ(add(run, text, path, no_contents), add(parts, text, path, no_contents)) << path;
        }
    }
    EXPECT_EQ(run.file_count(), 8);
    EXPECT_EQ(parts.files.count(), 8);
    EXPECT_EQ(run.distinct_word_count(), parts.words.size());
    EXPECT_EQ(written([&](std::FILE* f) {
                  IndexWriter writer(settings, f);
                  write_word_section(run, writer);
                  writer.write_stop_word_section(run.stop_words());
                  writer.write_file_section(run.files());
              }),
              written([&](std::FILE* f) {
                  IndexWriter writer(settings, f);
                  write_word_section(parts.words.in_order(settings.word_characters), parts.stop_words, parts.files,
                                     writer);
                  writer.write_stop_word_section(parts.stop_words);
                  writer.write_file_section(parts.files);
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
    EXPECT_EQ(remove_common_words(run), 4);
    EXPECT_TRUE(run.stop_words().contains("river"));
    EXPECT_FALSE(run.stop_words().contains("lake"));
    std::vector<std::string> removed = run.removed_words();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "and", "river", "sea"}));
}

// Runs on separate threads share nothing: two runs filled at the same time
// (stemming, META names and comments on, so every table of the parser is
// used) write what one run filled alone writes.
TEST_F(IndexingRunTest, RunsOnTwoThreadsWriteWhatOneRunWrites) {
    settings.use_stemming = true;
    settings.index_comments = true;
    settings.ignore_words = {"FyndoDefault"};
    settings.meta_names.add("author", false);
    settings.meta_names.add("author", true);
    auto fill = [](IndexingRun& run) {
        for (int n = 0; n < 300; ++n)
            add(run, std::string("<meta name=author content=\"Ann Lee\">") + DOCUMENTS[n % 4] + " running " +
                         std::to_string(n),
                "f" + std::to_string(n));
        remove_common_words(run);
    };
    auto sections = [this](IndexingRun& run) {
        return written([&](std::FILE* f) {
            IndexWriter writer(settings, f);
            write_word_section(run, writer);
            writer.write_stop_word_section(run.stop_words());
            writer.write_file_section(run.files());
        });
    };
    IndexingRun alone(settings);
    fill(alone);
    const std::string expected = sections(alone);
    IndexingRun first(settings), second(settings);
    std::thread one([&] { fill(first); });
    std::thread two([&] { fill(second); });
    one.join();
    two.join();
    EXPECT_EQ(sections(first), expected);
    EXPECT_EQ(sections(second), expected);
}

// Files queued with a run of 4 threads give the tables, the counts and the
// order of `done` calls of one thread, with files that do not open among
// them (they take no file number) and more than 128 files, so numbering
// skips 128 while the threads finish out of order (a long first file).
TEST_F(IndexingRunTest, QueuedFilesOnThreadsGiveWhatOneThreadGives) {
    settings.use_stemming = true;
    settings.index_comments = true;
    settings.meta_names.add("author", true);
    TempDir dir;
    std::vector<std::string> paths;
    std::string long_text;
    for (int n = 0; n < 20000; ++n) long_text += "running word" + std::to_string(n % 300) + " ";
    paths.push_back(dir.file("long.html", long_text));
    for (int n = 0; n < 150; ++n) {
        if (n % 40 == 7) paths.push_back(dir.path() + "/missing" + std::to_string(n));
        paths.push_back(dir.file("f" + std::to_string(n) + ".html",
                                 std::string("<meta name=author content=\"Ann\">") + DOCUMENTS[n % 4] + " " +
                                     std::to_string(n)));
    }
    auto fill = [&](IndexingRun& run, std::vector<std::string>& said) {
        for (std::size_t n = 0; n < paths.size(); ++n) {
            run.queue_file(paths[n], "T" + std::to_string(n), n % 9 == 5, [&said, n](const QueuedFile& file) {
                said.push_back(std::to_string(n) + (file.opened ? " " : " not opened, errno ") +
                               std::to_string(file.opened ? file.words : file.open_error) + " " +
                               std::to_string(file.size));
            });
            if (n % 50 == 0) run.queue_step([&said] { said.push_back("step"); });
        }
        run.finish_queue();
        remove_common_words(run);
    };
    auto sections = [this](IndexingRun& run) {
        return written([&](std::FILE* f) {
            IndexWriter writer(settings, f);
            write_word_section(run, writer);
            writer.write_file_section(run.files());
        });
    };
    IndexingRun one(settings, 1), four(settings, 4), eight(settings, 8);
    std::vector<std::string> said_one, said_four, said_eight;
    fill(one, said_one);
    fill(four, said_four);
    fill(eight, said_eight);  // the words committed to the table's shards on the threads
    EXPECT_EQ(four.file_count(), 151);
    EXPECT_EQ(said_four, said_one);
    EXPECT_EQ(said_eight, said_one);
    // Writing the file records frees their properties: each run written once.
    const std::string written_one = sections(one);
    EXPECT_EQ(sections(four), written_one);
    EXPECT_EQ(sections(eight), written_one);
    EXPECT_EQ(four.files().word_count(152), one.files().word_count(152));
    EXPECT_EQ(said_one[0], "0 40000 " + std::to_string(long_text.size()));  // the long file
}

// Files read through filters and files found binary: a filtered file keeps
// its own size and name, or takes the <title> of HTML output; a failed
// filter and a 0 byte in the first 8 KB leave the name only.  On 4 threads
// the tables and what is said are those of one thread.
TEST_F(IndexingRunTest, FilteredAndBinaryFilesOnThreadsGiveWhatOneThreadGives) {
    const StringList failing = {"-c", "echo lost words; exit 2"};
    settings.file_filters = {{".gz", "gzip", {"-dc"}}, {".bad", "sh", failing}, {".nc", "sh", failing}};
    settings.binary_files_name_only = true;
    settings.no_contents_suffixes = {".nc"};
    TempDir dir;
    auto gzip = [&](const std::string& name, const std::string& text) {
        FilterOutput packed = run_filter({"", "gzip", {"-c", "-n"}}, dir.file(name + ".plain", text), 10);
        EXPECT_EQ(packed.failure, "");
        return dir.file(name, packed.bytes);
    };
    const std::string zero_late = std::string(8192, 'a') + '\0' + " late zero";
    struct Expected {
        std::string path;
        int words;
        std::string note;  // the failure, or "binary"
        std::string title;
    };
    const std::vector<Expected> files = {
        {gzip("notes.txt.gz", "sqlite notes packed"), 3, "", "notes.txt.gz"},
        {gzip("page.html.gz", "<title>Packed page</title> sqlite"), 3, "", "Packed page"},
        {dir.file("broken.bad", "unread"), 1, "sh exited with status 2", "broken.bad"},
        {dir.file("data.bin", std::string("ab\0cd", 5)), 1, "binary", "data.bin"},
        {dir.file("late.bin", zero_late), 2, "", "late.bin"},  // the long word is dropped
        {dir.file("listed.nc", std::string("x\0y", 3)), 1, "", "listed.nc"},
    };
    auto fill = [&](IndexingRun& run, std::vector<std::string>& said) {
        for (int round = 0; round < 5; ++round)
            for (const Expected& file : files)
                run.queue_file(file.path, base_name(file.path), suffix_listed(file.path, settings.no_contents_suffixes),
                               [&said](const QueuedFile& done) {
                    said.push_back(std::to_string(done.words) + " " + std::to_string(done.size) + " " +
                                   done.filter_failure + (done.binary ? "binary" : ""));
                });
        run.finish_queue();
    };
    auto sections = [this](IndexingRun& run) {
        return written([&](std::FILE* f) {
            IndexWriter writer(settings, f);
            write_word_section(run, writer);
            writer.write_file_section(run.files());
        });
    };
    IndexingRun one(settings, 1), four(settings, 4);
    std::vector<std::string> said_one, said_four;
    fill(one, said_one);
    fill(four, said_four);
    for (std::size_t n = 0; n < files.size(); ++n) {
        struct stat status {};
        ::stat(files[n].path.c_str(), &status);
        EXPECT_EQ(said_one[n], std::to_string(files[n].words) + " " + std::to_string(status.st_size) + " " +
                                   files[n].note)
            << files[n].path;
        EXPECT_EQ(one.files()[n].title, files[n].title) << files[n].path;
    }
    EXPECT_EQ(said_four, said_one);
    EXPECT_EQ(sections(four), sections(one));
}

// HTML files titled where they are opened: the title is the one read from
// the file however far in it closes, and a file whose title the check
// refuses (or, when it does not open, whose name) takes no number and is
// never said.  On 4 threads as on one.
TEST_F(IndexingRunTest, HtmlFilesAreTitledWhereTheyAreOpened) {
    TempDir dir;
    const std::string far_title = "<!-- " + std::string(100000, 'x') + " --><title>Far away</title> far";
    const struct {
        std::string path;
        const char* title;  // null: refused
    } files[] = {
        {dir.file("near.html", "<title>Near</title> words here"), "Near"},
        {dir.file("refused.html", "<title>Refused page</title> hidden words"), nullptr},
        {dir.file("far.html", far_title), "Far away"},
        {dir.file("none.html", "no title at all"), "none.html"},
        {dir.file("empty.html", ""), "empty.html"},
        {dir.path() + "/missing.html", "missing.html"},
        {dir.path() + "/Refused.html", nullptr},
    };
    const DocumentSink::TitleCheck allowed = [](std::string_view title) {
        return title.find("Refused") == std::string_view::npos;
    };
    auto fill = [&](IndexingRun& run, std::vector<std::string>& said) {
        for (int round = 0; round < 3; ++round)
            for (const auto& file : files)
                run.queue_html_file(file.path, false, allowed, [&said, &file](const QueuedFile& done) {
                    said.push_back(file.path + (done.opened ? " " + std::to_string(done.words) : " not opened"));
                });
        run.finish_queue();
    };
    IndexingRun one(settings, 1), four(settings, 4);
    std::vector<std::string> said_one, said_four;
    fill(one, said_one);
    fill(four, said_four);
    std::vector<std::string> titles, expected_titles;
    for (const FileList::File entry : one.files()) titles.emplace_back(entry.title);
    for (int round = 0; round < 3; ++round)
        for (const auto& file : files)
            if (file.title && file.path.find("missing") == std::string::npos) {
                expected_titles.push_back(file.title);
                EXPECT_EQ(html_file_title(file.path, file.path), file.title);
            }
    EXPECT_EQ(titles, expected_titles);
    EXPECT_EQ(said_one.size(), 3 * std::size(files) - 6);
    EXPECT_EQ(said_one[4], dir.path() + "/missing.html not opened");
    EXPECT_EQ(said_four, said_one);
    for (std::size_t n = 0; n < static_cast<std::size_t>(one.file_count()); ++n) EXPECT_EQ(four.files()[n].title, one.files()[n].title);
}

}  // namespace
}  // namespace fyndo
