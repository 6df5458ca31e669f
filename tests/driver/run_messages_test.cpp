// The program's messages for the events of a run: the bytes each says at
// each verbosity (the progress line they erase: progress_test.cpp).
#include "driver/run_messages.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fyndo {
namespace {

// What each event prints on standard output at verbosities 0 to 4.
TEST(RunMessagesText, EachEventAtEachVerbosity) {
    // The count passed with this list is 3 although the list has two words: the message prints the
    // two numbers separately, and each listed word is followed by a comma and a space, the last
    // one too. Two of the lambdas below refer to these locals, so they must outlive the table.
    const std::vector<std::string> removed{"the", "a"};
    // In the order of the printed line: 3 kept, 1 read again, 0 added, 2 removed. The zero is
    // printed too.
    const UpdateCounts counts{3, 1, 0, 2};
    struct Case {
        const char* what;
        // std::function lets lambdas with and without captures share one column.
        std::function<void(RunMessages&)> event;
        // The index is the verbosity, so a row needs all five texts; a missing one would be a null
        // pointer. More verbosity does not always mean more text: lines on single files and pages
        // appear at 3 alone, and a subdirectory has one wording at 2, another at 3 and none at 4.
        // Root lines start at 2, totals and merge stages at 1, while location_lines prints even at
        // 0. Messages that may follow an unfinished line, such as the update counts from 2 up,
        // start with a line break.
        const char* at[5];  // verbosity 0 to 4
    } cases[] = {
        {"a root directory", [](RunMessages& m) { m.root_begins("docs/", true); },
         {"", "", "\nChecking dir \"docs/\"...\n", "\nChecking dir \"docs/\"...\n", "\nChecking dir \"docs/\"...\n"}},
        {"a root file", [](RunMessages& m) { m.root_begins("a.txt", false); },
         {"", "", "\nChecking file \"a.txt\"...\n", "\nChecking file \"a.txt\"...\n", "\nChecking file \"a.txt\"...\n"}},
        {"a subdirectory", [](RunMessages& m) { m.subdirectory_begins("docs/z"); },
         {"", "", "Checking dir \"docs/z\"...\n", "\nIn dir \"docs/z\":\n", ""}},
        {"a file by its name", [](RunMessages& m) { m.file_indexed("docs/z/a.txt", 3, false); },
         {"", "", "", "  a.txt (3 words)\n", ""}},
        {"a binary file without words", [](RunMessages& m) { m.file_indexed("b.bin", 0, true); },
         {"", "", "", "  b.bin (binary, no words)\n", ""}},
        {"a URL taken", [](RunMessages& m) { m.url_begins("http://h/", 2); },
         {"", "", "retrieving http://h/ (2)...\n", "retrieving http://h/ (2)...\n", "retrieving http://h/ (2)...\n"}},
        {"a page", [](RunMessages& m) { m.page_indexed("http://h/", 7); }, {"", "", "", " (7 words)\n", ""}},
        {"a URL too deep", [](RunMessages& m) { m.url_skipped("http://h/x", UrlSkip::too_deep); },
         {"", "", "", "Skipping http://h/x:  Too deep.\n", ""}},
        {"a URL of a listed suffix", [](RunMessages& m) { m.url_skipped("http://h/x.gif", UrlSkip::wrong_suffix); },
         {"", "", "", "Skipping http://h/x.gif: Wrong suffix.\n", ""}},
        {"no update record", [](RunMessages& m) { m.update_without_record("i.fyndora"); },
         {"", "\"i.fyndora\" has no update record: every file is read again.\n",
          "\"i.fyndora\" has no update record: every file is read again.\n",
          "\"i.fyndora\" has no update record: every file is read again.\n",
          "\"i.fyndora\" has no update record: every file is read again.\n"}},
        {"the words counted after an update", [&](RunMessages& m) { m.common_words_begin(&counts); },
         {"", "3 files kept, 1 read again, 0 added, 2 removed.\nRemoving very common words... ",
          "\n3 files kept, 1 read again, 0 added, 2 removed.\nRemoving very common words... ",
          "\n3 files kept, 1 read again, 0 added, 2 removed.\nRemoving very common words... ",
          "\n3 files kept, 1 read again, 0 added, 2 removed.\nRemoving very common words... "}},
        {"common words removed", [&](RunMessages& m) { m.common_words_removed(3, removed); },
         {"", "3 words removed.\n2 words removed not in common words array:\nthe, a, \n",
          "3 words removed.\n2 words removed not in common words array:\nthe, a, \n",
          "3 words removed.\n2 words removed not in common words array:\nthe, a, \n",
          "3 words removed.\n2 words removed not in common words array:\nthe, a, \n"}},
        {"one word indexed", [](RunMessages& m) { m.words_indexed(1); },
         {"", "1 unique word indexed.\n", "1 unique word indexed.\n", "1 unique word indexed.\n",
          "1 unique word indexed.\n"}},
        {"no files", [](RunMessages& m) { m.files_indexed(0); },
         {"", "no files indexed.\n", "no files indexed.\n", "no files indexed.\n", "no files indexed.\n"}},
        {"verbosity-4 lines as they come", [](RunMessages& m) { m.location_lines("p\tw\t0\n"); },
         {"p\tw\t0\n", "p\tw\t0\n", "p\tw\t0\n", "p\tw\t0\n", "p\tw\t0\n"}},
        {"a merge stage", [](RunMessages& m) { m.merge_stage(MergeStage::reading_file_info); },
         {"", "\nReading file info...", "\nReading file info...", "\nReading file info...", "\nReading file info..."}},
        {"one redundant file", [](RunMessages& m) { m.merge_redundant_files(1); },
         {"", "1 redundant file.", "1 redundant file.", "1 redundant file.", "1 redundant file."}},
    };
    // Each event runs alone at each level, so a text here cannot depend on an event before it.
    for (const Case& c : cases) {
        for (int verbosity = 0; verbosity <= 4; ++verbosity) {
            // Settings and messages are made anew for each cell, so nothing said or remembered at
            // one level reaches the next. The level is set before the RunMessages is made from the
            // settings.
            Settings settings;
            settings.verbosity = verbosity;
            RunMessages messages(settings);
            ::testing::internal::CaptureStdout();
            c.event(messages);
            // Text may still wait in the stdio buffer; the flush brings it to the captured output
            // before the capture is closed.
            std::fflush(stdout);
            // The label names both the row and the level, since one row is compared five times.
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.at[verbosity]) << c.what << ", verbosity " << verbosity;
        }
    }
}

// A bad configuration line is said at every verbosity, as it was read.
TEST(RunMessagesText, BadDirectivesAsRead) {
    Settings settings;
    // Level 0 is the strictest choice: most events in the table above print nothing there, so text
    // that appears now is not held back by verbosity.
    settings.verbosity = 0;
    RunMessages messages(settings);
    ::testing::internal::CaptureStdout();
    // The first line brings its own line break and the second has none, as the last line of a file
    // may. Neither is altered: one break is not doubled and the other is not supplied, so the
    // expected text ends right after "last line".
    messages.bad_directive(3, "MaxDepth 2\n");
    messages.bad_directive(4, "last line");
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Bad directive on line #3: MaxDepth 2\nBad directive on line #4: last line");
}

}  // namespace
}  // namespace fyndo
