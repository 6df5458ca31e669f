// Whole search answers over hand-built index files: output order, rank
// scaling, limits, delimiters, every error end, and damaged files.
#include "search/search.h"

#include "driver/line_protocol.h"
#include "driver/run_messages.h"

#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "search/evaluate.h"
#include "search/query.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/index_builder.h"

namespace fyndo {
namespace {


using fyndo_test::TestIndex;

struct Answer {
    std::string out;
};

// Standard output goes to a file while it lives.
class StdoutToFile {
public:
    // Redirection works on the descriptor, not on the stream, so anything that writes to
    // descriptor 1 is caught. A failed step is recorded as a test failure, but the constructor
    // still finishes and the destructor restores whatever was saved.
    explicit StdoutToFile(const std::string& path) {
        // Text printed earlier may still sit in the stdio buffer; without this flush it would come
        // out in the file, ahead of the answer.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        // O_TRUNC empties what an earlier answer left under the same path; a shorter answer would
        // otherwise keep the tail of a longer one.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0) ADD_FAILURE() << "cannot redirect standard output";
        // Descriptor 1 now refers to the file by itself, so the extra descriptor can go.
        if (fd >= 0) close(fd);
    }
    // The flush has to come before dup2: the end of the answer may still be buffered, and would
    // otherwise go to the restored output and be missing from the file.
    ~StdoutToFile() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    // A copy would hold the same saved descriptor, and the second destructor would restore from,
    // and close, a number already closed.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;

private:
    // -1 means that nothing was saved, and the destructor then leaves descriptor 1 as it is.
    int saved_ = -1;
};

// The whole answer; every end, "err:" lines included, returns.
Answer search_answer(const Settings& settings, const std::string& query, const StringList& files, int filter = 1,
                     long max_hits = -1) {
    std::string path = fyndo_test::scratch_files.path("answer.txt");
    {
        // Declared first in its own block, so it is destroyed last: whatever the search or the
        // other locals print still lands in the file, and the file is complete before it is read
        // below.
        StdoutToFile redirect(path);
        SearchRequest request;
        request.query = query;
        request.index_files = files;
        request.structure_filter = filter;
        // With the default of -1 a search lists all its hits: "apple" over the fruit index gives
        // all four.
        request.max_hits = max_hits;
        RunMessages messages;
        print_search(settings, request, messages);
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Answer{text.str()};
}

// The header lines as they are expected back for an index of the given file count. "Saved as" is
// the same here whatever name a test writes its index file under, so that name never has to be
// passed in.
std::string header_lines(int files, int stemming = 0) {
    return "# Fyndora format 1.3\n# \n# Name: (no name)\n# Saved as: test.fyndora\n# Counts: " + std::to_string(files) +
           " files\n# Indexed on: 01/01/26 00:00:00 UTC\n# Description: (no description)\n# Pointer: (no pointer)\n"
           "# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n# Stemming Applied: " +
           std::to_string(stemming) + "\n";
}

class SearchTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so a test can change these settings,
    // as DelimiterMode does, without touching the others.
    Settings settings;  // of the runs the test makes
    std::string write(const TestIndex& index, const std::string& name) {
        return fyndo_test::write_temp_file(fyndo_test::build_index(index), name);
    }
    // Files one to four; "apple" with equal ranks in files 3, 1, 2.
    TestIndex fruit() {
        TestIndex index;
        // Each entry is file number, rank, structure bits and META number. File 3 has bits 1 and
        // 2, file 2 has 8 + 1 = 9, the others only bit 1. The entries are out of file order on
        // purpose of the tie: 3, 1, 2 share rank 40, and the answers must keep that order.
        index.word("apple", {{3, 40, 2 | 1, 1}, {1, 40, 1, 1}, {2, 40, 9, 1}, {4, 10, 1, 1}});
        index.word("pear", {{2, 30, 3, 1}, {4, 10, 3, 1}});
        // META number 2 is the "colour" name below: this location is found by "colour=plum" and
        // not by a bare "plum".
        index.word("plum", {{1, 7, 1, 2}});
        index.stop_words = {"the"};
        // File numbers start at 1, so number i in the word entries is "dir/f<i>.html", while its
        // place in index.files is i - 1.
        for (int i = 1; i <= 4; ++i) index.file("dir/f" + std::to_string(i) + ".html", "Fruit " + std::to_string(i));
        index.meta_line = "colour ";
        return index;
    }
};

TEST(RankScaleTest, TopHitAlwaysPrints1000) {
    // The scale is a rounded quotient, so highest times scale can come out just below 1000; the
    // top hit must print 1000 all the same.
    for (long long highest : {1LL, 3LL, 11LL, 15LL, 17LL, 22LL, 41LL, 49LL, 999LL, 1000LL, 123457LL})
        EXPECT_EQ(scaled_rank(highest, rank_scale(highest)), 1000) << highest;
    // 1000 / 3 in single precision times 1 is 333.33...; times 2 is 666.66...
    EXPECT_EQ(scaled_rank(1, rank_scale(3)), 333);
    // The fraction is cut off, not rounded: 666.66 prints 666.
    EXPECT_EQ(scaled_rank(2, rank_scale(3)), 666);
    EXPECT_EQ(scaled_rank(1, rank_scale(5000)), 1);  // 0.2 prints 1
    // The scale is 0.1 here. 9989 gives 998.9 and prints 998, but 9990 on the next line gives 999
    // and prints 1000: a result of 999 counts as a full score that lost a little in rounding.
    EXPECT_EQ(scaled_rank(9989, rank_scale(10000)), 998);
    EXPECT_EQ(scaled_rank(9990, rank_scale(10000)), 1000);
    // With a highest rank of 0 there is nothing to divide 1000 by; the printed rank is still the
    // lowest one, 1.
    EXPECT_EQ(scaled_rank(0, rank_scale(0)), 1);
}

TEST_F(SearchTest, WholeAnswerWithEqualRanksInListOrder) {
    std::string index = write(fruit(), "fruit.fyndora");
    Answer a = search_answer(settings, "Apple", {index});
    // The answer's own format line comes once, before the header lines of the index file. The
    // query word is listed in lower case, and rank 10 against a top rank of 40 prints 10 * 1000 /
    // 40 = 250.
    EXPECT_EQ(a.out, "# FYNDO format 1.3\n" + header_lines(4) +
                         "# Search words: apple\n# Number of hits: 4\n"
                         "1000 dir/f3.html \"Fruit 3\" 100\n1000 dir/f1.html \"Fruit 1\" 100\n"
                         "1000 dir/f2.html \"Fruit 2\" 100\n250 dir/f4.html \"Fruit 4\" 100\n.\n");
}

TEST_F(SearchTest, TwoIndexFilesLimitsAndFilters) {
    std::string first = write(fruit(), "first.fyndora");
    TestIndex other;
    other.word("pear", {{1, 5, 1, 1}});
    other.file("other.html", "Other");
    std::string second = write(other, "second.fyndora");
    // The second file lists the grouped tokens; the limit counts across files.
    Answer a = search_answer(settings, "not apple or pear", {second, first}, 1, 3);
    // Ranks are scaled within each index file: 5 is the top of one and 30 the top of the other,
    // and both print 1000. In the fruit index "not apple" matches nothing, as all four files hold
    // the word, so only the two "pear" files remain; with the one hit before them they make up the
    // limit of 3.
    EXPECT_EQ(a.out, "# FYNDO format 1.3\n" + header_lines(1) +
                         "# Search words: not apple or pear\n# Number of hits: 1\n1000 other.html \"Other\" 100\n" +
                         header_lines(4) + "# Search words: ( not apple ) or pear\n# Number of hits: 2\n" +
                         "1000 dir/f2.html \"Fruit 2\" 100\n333 dir/f4.html \"Fruit 4\" 100\n.\n");

    // Title bit (2): only the locations whose structure has it.
    a = search_answer(settings, "apple", {first}, 2);
    // Of the structures 3, 1, 9 and 1, only the 3 of file 3 contains bit 2.
    EXPECT_EQ(a.out.substr(a.out.find("# Number")), "# Number of hits: 1\n1000 dir/f3.html \"Fruit 3\" 100\n.\n");
    // "and" keeps the bits both words have, "or" those of either.
    a = search_answer(settings, "apple pear", {first}, 2);
    // Files 2 and 4 hold both words, but their common bits are 9 & 3 = 1 and 1 & 3 = 1, so the
    // title filter drops both.
    EXPECT_EQ(a.out.substr(a.out.find("# Search")), "# Search words: apple pear\nerr: no results\n.\n");
    a = search_answer(settings, "apple or pear", {first}, 2);
    // Ranks add up under "or": file 2 has 40 + 30 = 70, file 3 has 40 and file 4 has 10 + 10 = 20.
    // Scaled by 1000 / 70 they print 1000, 571 and 285. File 1 has only bit 1 and is left out.
    EXPECT_EQ(a.out.substr(a.out.find("# Number")),
              "# Number of hits: 3\n1000 dir/f2.html \"Fruit 2\" 100\n571 dir/f3.html \"Fruit 3\" 100\n"
              "285 dir/f4.html \"Fruit 4\" 100\n.\n");
    // No hit in one file is not the end of the run.
    a = search_answer(settings, "plum", {first, second});
    // An index file without hits gets its own error line, and the search goes on to the next; the
    // closing "." comes once, after the last.
    EXPECT_EQ(a.out, "# FYNDO format 1.3\n" + header_lines(4) + "# Search words: plum\nerr: no results\n" +
                         header_lines(1) + "# Search words: plum\nerr: no results\n.\n");
    a = search_answer(settings, "colour=plum", {first});
    EXPECT_EQ(a.out.substr(a.out.find("# Number")), "# Number of hits: 1\n1000 dir/f1.html \"Fruit 1\" 100\n.\n");
}

TEST_F(SearchTest, DelimiterMode) {
    TestIndex index = fruit();
    // Place 2 is file number 3, the first hit for "apple".
    index.files[2].path = "odd";
    index.files[2].title = "no quotes";
    std::string name = write(index, "delim.fyndora");
    // Replace the third record line by one without quotes and the fourth by
    // one with a single quote, lengths kept.
    std::string bytes = fyndo_test::build_index(index);
    // Both replacements are as long as what they replace, 20 and 26 bytes. The index stores the
    // offsets of the records, so a change of length would move every record after it away from its
    // offset.
    std::size_t at = bytes.find("odd \"no quotes\" 100\n");
    bytes.replace(at, 20, "odd-no-quotes-100 x\n");
    at = bytes.find("dir/f4.html \"Fruit 4\" 100\n");
    bytes.replace(at, 26, "dir/f4.html \"Fruit 4 100x\n");
    name = fyndo_test::write_temp_file(bytes, "delim.fyndora");
    settings.delimiter_given = true;
    settings.result_delimiter = "\"";
    Answer a = search_answer(settings, "apple", {name});
    // A record line without quotes becomes the path as a whole, with an empty title and 0 as its
    // number. With a single quote, all that follows it is the title, and the number is again 0.
    EXPECT_EQ(a.out.substr(a.out.find("# Number")),
              "# Number of hits: 4\n1000\"odd-no-quotes-100 x\"\"0\n1000\"dir/f1.html\"Fruit 1\"100\n"
              "1000\"dir/f2.html\"Fruit 2\"100\n250\"dir/f4.html\"Fruit 4 100x\"0\n.\n");
    // The delimiter may be longer than one character, and it is put between the fields as it
    // stands.
    settings.result_delimiter = ", ";
    a = search_answer(settings, "pear", {name});
    EXPECT_EQ(a.out.substr(a.out.find("# Number")),
              "# Number of hits: 2\n1000, dir/f2.html, Fruit 2, 100\n333, dir/f4.html, Fruit 4 100x, 0\n.\n");
}

// Every end of an answer: its lines, and its cause as a caller that keeps
// the answer as data reads it.
TEST_F(SearchTest, ErrorEnds) {
    std::string index = write(fruit(), "fruit.fyndora");
    TestIndex empty;
    std::string none = write(empty, "empty.fyndora");
    std::string unknown = fyndo_test::write_temp_file("# FYNDO format 1.3\r\n", "crlf.fyndora");
    // What the answer begins with once the fruit index has been read. The empty query ends before
    // any index file's header is printed, while a query of one blank gets as far as the header.
    std::string head = "# FYNDO format 1.3\n" + header_lines(4);
    using Cause = Error::Cause;
    struct Case {
        std::string query;
        StringList files;
        std::string out;
        Cause ending;
        // The META name for an unknown one; empty for the other endings here.
        std::string subject;
    } cases[] = {
        {"", {index}, "# FYNDO format 1.3\nerr: no search words specified\n.\n", Cause::no_search_words, ""},
        {" ", {index}, head + "err: all search words too common to be useful\n.\n", Cause::all_words_too_common, ""},
        {"the", {index}, head + "err: all search words too common to be useful\n.\n", Cause::all_words_too_common, ""},
        {"apple", {index, "/nonexistent/x", index},
         head + "# Search words: apple\n# Number of hits: 4\n1000 dir/f3.html \"Fruit 3\" 100\n1000 dir/f1.html "
                "\"Fruit 1\" 100\n1000 dir/f2.html \"Fruit 2\" 100\n250 dir/f4.html \"Fruit 4\" 100\n"
                "# Name: unknown index\nerr: could not open index file\n.\n",
         Cause::index_unopened, ""},
        {"apple", {unknown}, "# FYNDO format 1.3\nerr: the index file format is unknown\n.\n", Cause::unknown_format, ""},
        {"apple", {none}, "# FYNDO format 1.3\n" + header_lines(0) + "err: the index file(s) is empty\n.\n",
         Cause::no_documents, ""},
        {"size=apple", {index}, head + "# Search words: size = apple\nerr: The metaName size doesn't exist in  user configfile\n",
         Cause::unknown_meta_name, "size"},
        {"the or (the)", {index}, head + "err: all search words too common to be useful\n.\n",
         Cause::all_words_too_common, ""},
    };
    // Each query runs twice, once printed and once collected, so the text and the reported cause
    // are held to the same ending. In the case of three index files the one that can't be opened
    // ends the run: the good one after it adds nothing.
    for (const Case& c : cases) {
        Answer a = search_answer(settings, c.query, c.files);
        EXPECT_EQ(a.out, c.out) << c.query;
        SearchRequest request;
        request.query = c.query;
        request.index_files = c.files;
        AnswerCollector collector;
        Search(settings).run(request, collector);
        EXPECT_EQ(collector.answer().ending, c.ending) << c.query;
        EXPECT_EQ(collector.answer().ending_subject, c.subject) << c.query;
    }
}

TEST_F(SearchTest, TooCommonWordWithoutHits) {
    // A wildcard match that is a stop word is searched, and marks the file.
    TestIndex index;
    // Structure 4 lacks bit 1, the filter search_answer uses by default, so the word is found but
    // gives no hit. Only then can the ending tell "too common" from "no results".
    index.word("pearl", {{1, 5, 4, 1}});
    index.stop_words = {"pearl"};
    index.file("one.html", "One");
    Answer a = search_answer(settings, "pearl*", {write(index, "common.fyndora")});
    EXPECT_EQ(a.out.substr(a.out.find("# Search")), "# Search words: pearl*\nerr: a word is too common\n.\n");
}

// The answer as data: each index file's header lines, search words,
// property names and hits (scaled rank, record line, display values), and
// how the answer ended.
TEST_F(SearchTest, CollectedAnswer) {
    std::string first = write(fruit(), "first.fyndora");
    TestIndex other;
    other.word("pear", {{1, 5, 1, 1}});
    other.file("other.html", "Other");
    std::string second = write(other, "second.fyndora");
    SearchRequest request;
    request.query = "Pear";
    request.index_files = {first, second};
    request.display_properties = {"Colour"};
    // Just the two "pear" hits of the first index file, which leaves none for the second.
    request.max_hits = 2;
    AnswerCollector collector;
    Search(settings).run(request, collector);
    const SearchAnswer& answer = collector.answer();
    ASSERT_EQ(answer.indexes.size(), 2u);
    const IndexAnswer& in_first = answer.indexes[0];
    EXPECT_EQ(in_first.name, first);
    std::string header;
    // Header lines keep their line ends, so joining them gives the printed text; record lines and
    // the error line are held without one.
    for (const std::string& line : in_first.header_lines) header += line;
    EXPECT_EQ(header, header_lines(4));
    EXPECT_EQ(in_first.search_words, (StringList{"pear"}));
    EXPECT_EQ(in_first.property_names, (std::vector<std::string>{"Colour"}));
    ASSERT_EQ(in_first.hits.size(), 2u);
    // There is one display value for each property asked for, empty where the record has none, so
    // values and property names stay in step.
    EXPECT_EQ(in_first.hits[0], (Hit{1000, "dir/f2.html \"Fruit 2\" 100", {""}}));
    EXPECT_EQ(in_first.hits[1], (Hit{333, "dir/f4.html \"Fruit 4\" 100", {""}}));
    EXPECT_EQ(record_fields(in_first.hits[1].record_line).title, "Fruit 4");
    // The limit counts across files: none is left for the second.
    EXPECT_EQ(answer.indexes[1].property_names, (std::vector<std::string>{"colour"}));
    EXPECT_TRUE(answer.indexes[1].hits.empty());
    EXPECT_TRUE(answer.error_line.empty());
    EXPECT_TRUE(answer.closed_with_dot);

    // A search gives the same answer however many ran before it.
    AnswerCollector again;
    Search(settings).run(request, again);
    EXPECT_TRUE(again.answer() == answer);

    AnswerCollector ended;
    request.query = "size=pear";
    Search(settings).run(request, ended);
    EXPECT_EQ(ended.answer().error_line, "err: The metaName size doesn't exist in  user configfile");
    // An unknown META name is the one ending in these tests that is not followed by the "." line.
    EXPECT_FALSE(ended.answer().closed_with_dot);
}

// Searches share nothing: two at once over the same files, in two threads,
// answer as they do one after the other.
TEST_F(SearchTest, TwoSearchesAtOnce) {
    std::string first = write(fruit(), "first.fyndora");
    TestIndex other = fruit();
    // The second index differs from the first in its words and stop words, so the wildcards expand
    // differently in each; anything carried over between the searches would show in an answer.
    other.word("peach", {{2, 9, 1, 1}, {3, 4, 1, 1}});
    other.stop_words = {"plum", "the"};
    std::string second = write(other, "second.fyndora");
    SearchRequest wildcards;
    wildcards.query = "p* or not apple";
    wildcards.index_files = {first, second, first};
    wildcards.display_properties = {"colour"};
    SearchRequest groups = wildcards;
    groups.query = "(apple and pear) or colour=plum or pea*";
    groups.index_files = {second, first};
    groups.max_hits = 5;
    // The lambda returns the answer by value: the collector it comes from ends with the call.
    auto collected = [this](const SearchRequest& request) {
        AnswerCollector collector;
        Search(settings).run(request, collector);
        return collector.answer();
    };
    // Taken one after the other, before any thread starts, as the answers to compare with.
    const SearchAnswer alone[] = {collected(wildcards), collected(groups)};
    // Two empty answers would also be equal, so the comparison below means something only if these
    // hold results.
    ASSERT_EQ(alone[0].indexes.size(), 3u);
    ASSERT_FALSE(alone[1].indexes.at(0).hits.empty());
    for (int round = 0; round < 20; ++round) {
        // Each thread writes its own element, and both are read only after the joins, so the test
        // needs no lock.
        SearchAnswer together[2];
        std::thread one([&] { together[0] = collected(wildcards); });
        std::thread two([&] { together[1] = collected(groups); });
        one.join();
        two.join();
        EXPECT_TRUE(together[0] == alone[0]) << round;
        EXPECT_TRUE(together[1] == alone[1]) << round;
    }
}

// Each search has its own stop words: those of the files one search read
// are not stop words for the next.
TEST_F(SearchTest, StopWordsBelongToOneSearch) {
    TestIndex common = fruit();
    common.stop_words = {"plum"};
    std::string with_plum = write(common, "plum-stop.fyndora");
    std::string without = write(fruit(), "plum.fyndora");
    Answer a = search_answer(settings, "plum", {with_plum});
    EXPECT_EQ(a.out.substr(a.out.find("err:")), "err: all search words too common to be useful\n.\n");
    // "plum" is now searched as an ordinary word. It finds nothing because its one location
    // belongs to "colour", which the next query confirms, so the ending is "no results" and not
    // "too common".
    a = search_answer(settings, "plum", {without});
    EXPECT_EQ(a.out.substr(a.out.find("# Search")), "# Search words: plum\nerr: no results\n.\n");
    a = search_answer(settings, "colour=plum", {without});
    EXPECT_EQ(a.out.substr(a.out.find("# Number")), "# Number of hits: 1\n1000 dir/f1.html \"Fruit 1\" 100\n.\n");
}

TEST_F(SearchTest, DamagedFilesEndWithAnErrorLine) {
    TestIndex index = fruit();
    std::string good = fyndo_test::build_index(index);
    // The first byte after the header lines, where a run of offsets begins, each 16 digits wide.
    // The cases below overwrite the first one and the one 132 places on, at byte 2112; the cut at
    // 2200 comes after both.
    std::size_t line = good.find('\n', good.find("# Stemming")) + 1;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"stop-word line past the end", std::string(good).replace(line + 16 * 132, 16, "0000000099999999")},
        {"word group inside the header", std::string(good).replace(line, 16, "0000000000000005")},
        {"file offset outside the records", std::string(good).replace(good.rfind('\n', good.size() - 2) - 16, 16, "0000000000000001")},
        {"location of a file the index lacks",
         std::string(good).replace(good.find(std::string("apple:\x03", 7)) + 6, 1, "\x09")},
        {"cut in the word section", good.substr(0, line + 2200)},
        {"cut inside a header line", good.substr(0, good.find("# DocumentProperties") + 23)},
    };
    for (const Case& c : cases) {
        std::string name = fyndo_test::write_temp_file(c.bytes, "damaged.fyndora");
        Answer a = search_answer(settings, "apple", {name});
        std::string tail = "err: the index file is damaged\n.\n";
        ASSERT_GE(a.out.size(), tail.size()) << c.what;
        // The comparison takes in one character more than the tail, the line end before it, so the
        // error must start on a line of its own even when the damage is met halfway through the
        // output.
        EXPECT_EQ(a.out.substr(a.out.size() - tail.size() - 1), "\n" + tail) << c.what << "\n" << a.out;
        SearchRequest request;
        request.query = "apple";
        request.index_files = {name};
        AnswerCollector collector;
        Search(settings).run(request, collector);
        EXPECT_EQ(collector.answer().ending, Error::Cause::damaged_index) << c.what;
    }
}

// The file offsets and records are read only when a hit's record (or, for
// "not", the count of files) is needed: a query that finds nothing answers
// without them, and damage there is reported by the queries that read them.
TEST_F(SearchTest, FileRecordsAreReadWhenAHitNeedsThem) {
    const std::string good = fyndo_test::build_index(fruit());
    // The offsets of the files stand right before the line end found here, 16 digits each. Going
    // back 16 * 4 reaches that of file 1, the first of four.
    const std::string first_offset_outside =
        std::string(good).replace(good.rfind('\n', good.size() - 2) - 16 * 4, 16, "0000000000000001");
    std::string split_title = good;  // a line end inside a title: one record more to walk
    // One character is exchanged for another, so the stored offsets still fit the other records.
    split_title[good.find("Fruit 3") + 3] = '\n';
    struct Case {
        const char* what;
        // A reference, so the strings above must outlive the table; they are not copied for each
        // case.
        const std::string& bytes;
        const char* query;
        std::string tail;
    } cases[] = {
        {"offset outside, nothing found", first_offset_outside, "zebra", "# Search words: zebra\nerr: no results\n.\n"},
        {"offset outside, a hit", first_offset_outside, "pear", "# Search words: pear\nerr: the index file is damaged\n.\n"},
        {"offset outside, not", first_offset_outside, "not zebra", "# Search words: not zebra\nerr: the index file is damaged\n.\n"},
        {"split title, nothing found", split_title, "zebra", "# Search words: zebra\nerr: no results\n.\n"},
        {"split title, a hit elsewhere", split_title, "colour=plum",
         "# Search words: colour = plum\n# Number of hits: 1\n1000 dir/f1.html \"Fruit 1\" 100\n.\n"},
    };
    for (const Case& c : cases) {
        std::string name = fyndo_test::write_temp_file(c.bytes, "lazy.fyndora");
        Answer a = search_answer(settings, c.query, {name});
        const std::size_t words = a.out.find("# Search words:");
        // Stops the test here, as substr would throw on npos.
        ASSERT_NE(words, std::string::npos) << c.what << "\n" << a.out;
        EXPECT_EQ(a.out.substr(words), c.tail) << c.what;
    }
}

}  // namespace
}  // namespace fyndo
