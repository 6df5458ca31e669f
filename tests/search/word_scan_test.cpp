// Where a scan of the word section resumes after entries were noted.
#include "search/word_scan.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

TEST(WordScan, ResumesAtTheGreatestNotedWordOfTheSameGroup) {
    WordScan scan;
    scan.note("apple", 100);
    scan.note("apricot", 140);
    scan.note("banana", 300);
    scan.note("", 5);  // an empty word is never noted
    struct Case {
        const char* word;
        long start;
    } cases[] = {
        {"apple", 100},   {"applesauce", 100}, {"apricot", 140}, {"avocado", 140},
        {"aa", -1},       {"b", -1},           {"banana", 300},  {"cherry", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(scan.start_for(c.word), c.start) << c.word;
    scan.clear();
    EXPECT_EQ(scan.start_for("banana"), -1);
}

}  // namespace
}  // namespace fyndo
