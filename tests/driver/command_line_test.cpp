// Tests of the option walk and the running-time line.
#include "driver/command_line.h"

#include "common/temp_dir.h"
#include "config/configuration.h"
#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_table.h"
#include "sources/data_source.h"
#include "common/as_process.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace fyndo {
namespace {

// Walks the given arguments (after the program name) from default settings.
CommandLineState walk(std::initializer_list<const char*> args) {
    // walk_arguments takes main-style char pointers, so each argument is first copied into a
    // string the walk may write to. The storage has to be complete before the next loop takes
    // addresses: a later insert could move the strings and leave argv dangling.
    std::vector<std::string> storage{"fyndo"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    // The closing null is not part of the count passed below, just as in main, where argv[argc] is
    // null. For walk({"-l"}) the count is 2 and argv holds three pointers.
    argv.push_back(nullptr);
    CommandLineState state;
    walk_arguments(static_cast<int>(storage.size()), argv.data(), state);
    return state;
}

// Each list option gathers words until the next option, so -l in the middle ends the -i list at
// "b" and is itself visited as a flag. -c fills config_files and -f fills index_files, apart from
// the directories.
TEST(WalkArguments, ListsAndModeFlags) {
    CommandLineState s = walk({"-i", "a", "b", "-l", "-c", "c1", "-f", "out"});
    EXPECT_TRUE(s.index_requested);
    EXPECT_TRUE(s.index_config_given);
    EXPECT_TRUE(s.dirs_given);
    EXPECT_TRUE(s.index_files_given);
    EXPECT_TRUE(s.settings.follow_symlinks);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // lists of one word do without them further down.
    EXPECT_EQ(s.settings.index_dirs, (StringList{"a", "b"}));
    EXPECT_EQ(s.config_files, (StringList{"c1"}));
    EXPECT_EQ(s.settings.index_files, (StringList{"out"}));

    // -M wins over -i; -f, -M and -D fill one list.
    s = walk({"-i", "d", "-M", "x", "y", "-D", "z", "-f", "w"});
    EXPECT_FALSE(s.index_requested);
    EXPECT_TRUE(s.merge_requested);
    EXPECT_TRUE(s.decode_requested);
    // The shared list keeps command-line order, whichever option a name came with: "x" and "y"
    // from -M, then "z" from -D, then "w" from -f.
    EXPECT_EQ(s.settings.index_files, (StringList{"x", "y", "z", "w"}));

    // Lists may be empty; a digit after the option letter is ignored.
    s = walk({"-i5", "-f"});
    // Only a digit is passed over in this way: "-iv" ends in the usage exit, as the death test
    // below shows.
    EXPECT_TRUE(s.index_requested);
    EXPECT_FALSE(s.dirs_given);
    EXPECT_FALSE(s.index_files_given);
}

// The -f between the two -w options ends the first run of words, yet "bird" is added to the same
// text after one space instead of starting a new query.
TEST(WalkArguments, QueryWordsJoinAcrossOptions) {
    CommandLineState s = walk({"-w", "cat", "dog", "-f", "i1", "-w", "bird"});
    EXPECT_EQ(s.query_text, "cat dog bird");
    EXPECT_EQ(s.settings.index_files, (StringList{"i1"}));
    EXPECT_FALSE(s.index_requested);
}

TEST(WalkArguments, SingleValueOptions) {
    // Each row states all four outcomes, so it also shows that an option leaves the others' values
    // at their defaults: -1 for max_hits, 3 for verbosity and no delimiter. "-m ALL" and "-m x5"
    // both end at -1, as if no number had been given.
    struct {
        std::initializer_list<const char*> args;
        int max_hits;
        int verbosity;
        bool delimiter_given;
        const char* delimiter;
    } cases[] = {
        {{"-m", "10"}, 10, 3, false, ""},
        {{"-m", "ALL"}, -1, 3, false, ""},
        {{"-m", "x5"}, -1, 3, false, ""},
        {{"-m", "0"}, 0, 3, false, ""},  // the search turns 0 into no limit
        {{"-m"}, -1, 3, false, ""},
        {{"-v", "1"}, -1, 1, false, ""},
        {{"-v", "9"}, -1, 9, false, ""},
        {{"-v"}, -1, 3, false, ""},
        {{"-d", "dq"}, -1, 3, true, "\""},
        {{"-d", "|"}, -1, 3, true, "|"},
        {{"-d", "-l"}, -1, 3, false, ""},
        {{"-d"}, -1, 3, false, ""},
    };
    for (const auto& c : cases) {
        CommandLineState s = walk(c.args);
        // The first word is there in each row, but the second may be missing, hence the size check
        // before it is read. The text labels failures and also drives the verbosity_given check
        // below.
        std::string shown = *c.args.begin();
        if (c.args.size() > 1) shown += std::string(" ") + *(c.args.begin() + 1);
        EXPECT_EQ(s.max_hits, c.max_hits) << shown;
        EXPECT_EQ(s.settings.verbosity, c.verbosity) << shown;
        // A bare "-v" counts as given although the level stays at 3, so the expectation depends on
        // the option alone and not on the level. The "-m" and "-d" rows expect false.
        EXPECT_EQ(s.verbosity_given, shown.compare(0, 2, "-v") == 0) << shown;
        EXPECT_EQ(s.settings.delimiter_given, c.delimiter_given) << shown;
        EXPECT_EQ(s.settings.result_delimiter, c.delimiter) << shown;
    }
    // "-d -l" leaves -l to be visited.
    const CommandLineState after_d = walk({"-d", "-l"});
    EXPECT_TRUE(after_d.settings.follow_symlinks);
}

// Each state's settings are its own: walking one leaves another untouched,
// and every walk starts from the defaults.
TEST(WalkArguments, EachStateHasItsOwnSettings) {
    const CommandLineState first = walk({"-l", "-v", "1", "-f", "a", "-d", "|"});
    const CommandLineState second = walk({"-f", "b"});
    EXPECT_TRUE(first.settings.follow_symlinks);
    EXPECT_FALSE(second.settings.follow_symlinks);
    EXPECT_EQ(first.settings.verbosity, 1);
    EXPECT_EQ(second.settings.verbosity, 3);
    EXPECT_EQ(first.settings.index_files, StringList{"a"});
    EXPECT_EQ(second.settings.index_files, StringList{"b"});
    EXPECT_EQ(first.settings.result_delimiter, "|");
    EXPECT_FALSE(second.settings.delimiter_given);
}

// The walk merely stores the text after -t; structure_filter stays 0 until apply_tag_string turns
// the letters into bits. With "-t -l" the second word becomes the tag text, so symlinks stay
// unfollowed.
TEST(WalkArguments, TagsAndSources) {
    CommandLineState s = walk({"-t", "Ht"});
    EXPECT_EQ(s.tag_string, "Ht");
    EXPECT_EQ(s.structure_filter, 0);
    s = walk({"-t", "-l"});  // -t takes whatever follows
    EXPECT_EQ(s.tag_string, "-l");
    EXPECT_FALSE(s.settings.follow_symlinks);
    // Ids are C strings, so they are compared by content and not by address. When -S is repeated,
    // the last one counts: "http" followed by "fs" selects "fs".
    EXPECT_STREQ(selected_source(walk({"-S", "http"})).id, "http");
    EXPECT_STREQ(selected_source(walk({"-S", "http", "-S", "fs"})).id, "fs");
    EXPECT_STREQ(selected_source(walk({"-l"})).id, "fs");
}

// The configuration files of every mode offer the lines no general directive
// takes to the directives of the source -S selects (fs by default), which
// fill the run's source settings.
TEST(ReadConfigurationFiles, SourceDirectivesOfTheSelectedSource) {
    TempDir dir;
    // The rows below keep conf.c_str() and not a copy, so this string must stay unchanged while
    // they are in use.
    const std::string conf = dir.file("conf", "MaxDepth 2\n");
    struct {
        std::initializer_list<const char*> args;
        const char* stdout_text;
        int max_depth;
    } cases[] = {
        {{"-S", "http", "-c", conf.c_str()}, "", 2},
        {{"-c", conf.c_str()}, "Bad directive on line #1: MaxDepth 2\n", 5},
        {{"-S", "fs", "-c", conf.c_str()}, "Bad directive on line #1: MaxDepth 2\n", 5},
    };
    for (const auto& c : cases) {
        CommandLineState state = walk(c.args);
        ::testing::internal::CaptureStdout();
        // No error leaves -1 in place, a value that the exit statuses 0, 1 and 255 seen in these
        // tests cannot be confused with.
        int status = -1;
        try {
            RunMessages messages;
            // A refused line is first reported on standard output and then ends the reading with
            // an error, which is why both the text and the status are checked.
            read_configuration_files(state, messages);
        } catch (const Error& error) {
            status = error.exit_status();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.stdout_text) << c.args.size();
        // An empty expected text starts with its 0 byte, which reads as false, so the http row
        // expects no error (-1) and the two fs rows expect status 1.
        EXPECT_EQ(status, *c.stdout_text ? 1 : -1) << c.args.size();
        // A refused MaxDepth leaves the default of 5 untouched; with http selected the 2 from the
        // file replaces it.
        EXPECT_EQ(state.source_settings.crawler.max_depth, c.max_depth) << c.args.size();
    }
}

// Case counts: the six letters of "HBthec" give six different bits, so H and h cannot mean the
// same. A repeated letter adds nothing, as "tt" shows. Without -t the filter is STRUCT_FILE, but
// an empty -t text gives 0.
TEST(ApplyTagString, LettersSelectStructureBits) {
    struct {
        std::initializer_list<const char*> args;
        int filter;
    } cases[] = {
        {{"-w", "x"}, STRUCT_FILE},
        {{"-t", ""}, 0},
        {{"-t", "a"}, STRUCT_FILE},
        {{"-t", "HBthec"}, STRUCT_HEAD | STRUCT_BODY | STRUCT_TITLE | STRUCT_HEADING | STRUCT_EMPHASIS | STRUCT_COMMENT},
        {{"-t", "tt"}, STRUCT_TITLE},
    };
    for (const auto& c : cases) {
        CommandLineState s = walk(c.args);
        apply_tag_string(s);
        // Reading the second word is valid because each row has two; a row with a lone option
        // would read past the end of its list.
        EXPECT_EQ(s.structure_filter, c.filter) << *(c.args.begin() + 1);
    }
}

// The exits fall into three groups: 1 with nothing on standard error for usage, 0 for -V, and 255
// with a "fyndo:" message for fatal errors. In "-S ftp -V" the bad source ends the run before -V
// can. The expected texts are regular expressions, so literal parentheses are escaped.
TEST(WalkArgumentsDeathTest, UsageAndFatalErrors) {
    struct {
        std::initializer_list<const char*> args;
        int status;
        const char* stderr_pattern;
    } cases[] = {
        {{}, 1, "^$"},
        {{"word"}, 1, "^$"},
        {{"-iv"}, 1, "^$"},
        {{"-x"}, 1, "^$"},
        {{"-"}, 1, "^$"},
        {{"-h"}, 1, "^$"},
        {{"-?"}, 1, "^$"},
        {{"-v", "loud"}, 1, "^$"},
        {{"-m", "-f", "x"}, 1, "^$"},
        {{"-S"}, 1, "^$"},
        {{"-V"}, 0, "^$"},
        {{"-l", "-i", "d", "-V"}, 0, "^$"},
        {{"-S", "ftp", "-V"}, 255, "^fyndo: Unknown -S option \"ftp\"\n$"},
        {{"-S", "FS"}, 255, "Unknown -S option \"FS\""},
        {{"-C"}, 255, "^fyndo: Specifiy the configuration file.\n$"},
        {{"-w", "a", "-t"}, 255, "^fyndo: Specify tag fields \\(HBtheca\\).\n$"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(as_process([&] { walk(c.args); }), ::testing::ExitedWithCode(c.status), c.stderr_pattern);
}

// What a run that ends in each kind of error leaves on one file that takes
// both standard output and standard error (as "2>&1" does), and its status.
// The answer so far is unfinished and still buffered when the error comes:
// it must come out first.
TEST(ReportError, EveryKindAfterTheAnswerSoFar) {
    // The explicit length 4 keeps the 0 byte and the "b" in the pattern; the report prints just
    // "a(" of it. A bad configuration adds no text of its own, only status 1, and an illegal
    // pattern ends with status 0.
    const struct {
        Error error;
        std::string output;
        int status;
    } cases[] = {
        {Error::fatal("Broke."), "answerfyndo: Broke.\n", 255},
        {Error::bad_configuration(), "answer", 1},
        {Error::illegal_pattern(std::string("a(\0b", 4)), "answerIllegal regular expression a(\n", 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string file = dir.path() + "/out";
        // Bytes still buffered at the fork would exist in both processes, and the child could
        // write them into the file ahead of "answer".
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Both descriptors come from this single open, so they share one file offset and each
            // write lands after the last. Two separate opens would start at 0 and overwrite each
            // other. O_TRUNC clears the previous case's output, as the path is reused.
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 99 is none of the expected statuses, so a failed setup shows as such. _exit also
            // skips the exit handlers and buffers inherited from the test process.
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(99);
            // The child has to end within this call; if it came back, it would go on to the
            // parent's waiting and checking below.
            as_process([&] {
                std::printf("answer");
                throw c.error;
            });
        }
        int status = 0;
        // The file is complete only once the child has ended, so the wait must come before the
        // reading.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.output;
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.output);
    }
}

// Reading the -c files records every file's IgnoreWords in order; a run's
// stop words then hold them in that order ("x" and "bp" share a chain: the
// later comes first).
TEST(ReadConfigurationFiles, StopWordsGoInAfterTheLastFile) {
    TempDir dir;
    CommandLineState state;
    // The first file holds one word and the second two, so the order of the joined list shows the
    // order of reading.
    state.config_files = {dir.file("one", "IgnoreWords x\n"), dir.file("two", "IgnoreWords FyndoDefault bp\n")};
    bool dirs_given = false, index_files_given = false;
    RunListener quiet;
    read_configuration(state.settings, state.config_files[0], SourceDirectives(), dirs_given, index_files_given, false,
                       quiet);
    EXPECT_EQ(state.settings.ignore_words, (StringList{"x"}));

    // Starting from fresh settings keeps the "x" of the direct read above out of the list that
    // both files now fill.
    state.settings = Settings{};
    read_configuration_files(state, quiet);
    // FyndoDefault is recorded as a plain entry here; from_settings puts the built-in words in its
    // place, at its position between "x" and "bp".
    EXPECT_EQ(state.settings.ignore_words, (StringList{"x", "FyndoDefault", "bp"}));
    const std::vector<std::string> words = StopWords::from_settings(state.settings).in_table_order();
    // Three recorded entries give 338 words, which shows that FyndoDefault was expanded.
    EXPECT_EQ(words.size(), 338u);
    std::vector<std::string> chain;  // chain 19, newest first: bp, the built-in words, x
    // Picking the words whose hash equals that of "x" keeps their table order, so the result is
    // that one chain from front to back.
    for (const std::string& w : words)
        if (string_hash_101(w) == string_hash_101("x")) chain.push_back(w);
    // More than two words means that built-in ones share the chain; it also makes front() and
    // back() valid.
    ASSERT_GT(chain.size(), 2u);
    EXPECT_EQ(chain.front(), "bp");
    EXPECT_EQ(chain.back(), "x");
}

// Minutes are the largest unit: 4503 seconds are 75 * 60 + 3, so 75 minutes and 3 seconds, not an
// hour and more. A remainder of zero seconds is left out, and 1 takes the singular in both units.
TEST(ReportRunningTime, Formats) {
    struct {
        long seconds;
        const char* line;
    } cases[] = {
        {0, "Running time: Less than a second.\n"},
        {1, "Running time: 1 second.\n"},
        {59, "Running time: 59 seconds.\n"},
        {60, "Running time: 1 minute.\n"},
        {61, "Running time: 1 minute, 1 second.\n"},
        {120, "Running time: 2 minutes.\n"},
        {4503, "Running time: 75 minutes, 3 seconds.\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        // Only the difference between the two times matters; 1000 is an arbitrary start.
        report_running_time(1000, 1000 + c.seconds);
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace
}  // namespace fyndo
