// Word retrieval, left-to-right evaluation and the combining of hit lists.
#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "vocabulary/stemmer.h"
#include "vocabulary/stop_words.h"
#include "indexfile/index_reader.h"
#include "search/answer.h"
#include "search/query.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>

#include "common/index_builder.h"

namespace fyndo {
namespace {


using fyndo_test::TestIndex;

// Runs queries against small index files built for each test and compares the hit lists, written
// as "file:rank/structure" in list order. The combining functions are first checked by themselves,
// "or" also against a plain model of its merge table. The fixture then gathers words, files and
// stop words in memory, writes them to a file once the test has finished changing them, and passes
// each query through parsing, grouping and evaluation. Order within a list is part of what is
// compared, so a right set of hits in the wrong order fails.
std::string describe(const ResultList& list) {
    std::string text;
    for (const ResultEntry& e : list)
        text += (text.empty() ? "" : " ") + std::to_string(e.file_number) + ":" + std::to_string(e.rank) + "/" +
                std::to_string(e.structure);
    return text;
}

// The merge table as a reference: 101 chains, new file numbers at the front.
ResultList reference_or(const ResultList& left, const ResultList& right) {
    std::vector<std::list<ResultEntry>> buckets(101);
    for (const ResultList* list : {&left, &right})
        for (const ResultEntry& e : *list) {
            // A file number already in its chain keeps its place and gathers rank and structure
            // bits, while a new one goes to the front. The result thus depends on the order of
            // arrival, and repeats inside one list fold as well.
            auto& chain = buckets[number_hash_101(e.file_number)];
            auto it = std::find_if(chain.begin(), chain.end(), [&](const ResultEntry& m) { return m.file_number == e.file_number; });
            if (it == chain.end()) {
                chain.push_front(e);
            } else {
                it->rank += e.rank;
                it->structure |= e.structure;
            }
        }
    ResultList out;
    // Chains are read out from the first to the last, so the output is in neither file nor rank
    // order.
    for (auto& chain : buckets) out.insert(out.end(), chain.begin(), chain.end());
    return out;
}

// The count says how many operands the left rank already averages: rank = (left * count + right) /
// (count + 1), in whole numbers. 10 and 30 give 20, and 3 and 4 give 3. Structures are and-ed, as
// 3 & 5 = 1.
TEST(CombineTest, AndTakesTheWeightedMeanOfMatchingPairs) {
    ResultList a{{1, 10, 3}, {2, 3, 9}, {5, 8, 1}};
    ResultList b{{1, 30, 5}, {2, 4, 8}, {7, 1, 1}};
    EXPECT_EQ(describe(and_results(a, b, 1)), "1:20/1 2:3/8");
    EXPECT_EQ(describe(and_results(a, b, 0)), "1:20/1 2:3/8");  // a count of 0 counts as 1
    // The count of 2 gives the earlier mean its due weight: (20 * 2 + 50) / 3 = 30. With a count
    // of 1 it would be 35.
    EXPECT_EQ(describe(and_results(and_results({{1, 10, 1}}, {{1, 30, 1}}, 1), {{1, 50, 1}}, 2)), "1:30/1");
    EXPECT_EQ(describe(and_results(a, {}, 1)), "");
    EXPECT_EQ(describe(and_results({}, b, 1)), "");
    // Every pair: left order, and per left entry the right entries in theirs.
    EXPECT_EQ(describe(and_results({{4, 10, 1}, {3, 2, 1}, {4, 20, 1}}, {{3, 4, 1}, {4, 30, 1}, {4, 40, 1}}, 1)),
              "4:20/1 4:25/1 3:3/1 4:25/1 4:30/1");
}

TEST(CombineTest, OrSumsInMergeTableOrder) {
    EXPECT_EQ(describe(or_results({{1, 10, 2}}, {{1, 30, 4}})), "1:40/6");
    ResultList a{{7, 1, 1}};
    EXPECT_EQ(describe(or_results(a, {})), "7:1/1");
    EXPECT_EQ(describe(or_results({}, a)), "7:1/1");
    ResultList left, right;
    // The left numbers rise and the right ones fall, and they meet at 10, 25 and so on up to 595.
    // File 10 has rank 10 % 17 + 1 = 11 on the left and 2 on the right, so it ends as 13 with
    // structure 1 | 8 = 9.
    for (long n = 1; n <= 700; n += 3) left.push_back({n, n % 17 + 1, 1});
    for (long n = 600; n >= 2; n -= 5) right.push_back({n, 2, 8});
    EXPECT_EQ(describe(or_results(left, right)), describe(reference_or(left, right)));
}

TEST(CombineTest, NotGivesEveryOtherFileInFileOrder) {
    const Settings settings;
    // The index file is never opened: for this call the evaluator needs no more than the file
    // count set below.
    IndexFile unused;
    IndexReader reader(unused);
    StopWords no_stop_words;
    Evaluator evaluator(reader, settings, no_stop_words, {});
    evaluator.state.file_count = 200;
    // The operand is out of file order on purpose. With 128 never used as a file number, 200 files
    // end at 201; taking out 3, 5 and 129 leaves 197, and the entry after 127 is 130.
    ResultList operand{{5, 1, 1}, {129, 1, 1}, {3, 7, 1}};
    ResultList result = evaluator.not_results(operand);
    ASSERT_EQ(result.size(), 197u);
    EXPECT_EQ(describe(ResultList(result.begin(), result.begin() + 3)), "1:1000/127 2:1000/127 4:1000/127");
    EXPECT_EQ(result[124].file_number, 127);
    EXPECT_EQ(result[125].file_number, 130);
    EXPECT_EQ(result.back().file_number, 201);
}

// SetUp merely describes the index; open_index() writes and loads it, so a test can add words,
// stop words or the stemming flag in between. A location is file, rank, structure and meta number.
// Meta number 1 is what an unqualified word searches, 2 is title and 3 is author.
class EvaluateTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    void SetUp() override {
        index.word("apple", {{1, 10, 3, 1}, {2, 3, 9, 1}, {3, 7, 1, 1}});
        index.word("berry", {{1, 30, 5, 1}, {2, 4, 1, 1}});
        index.word("cherry", {{1, 50, 1, 1}, {3, 9, 1, 2}});
        index.word("cherry2", {{2, 11, 1, 1}});
        index.word("meta", {{2, 60, 1, 3}, {3, 61, 1, 2}});
        index.stop_words = {"the"};
        for (const char* name : {"one", "two", "three", "four"}) index.file(std::string(name) + ".html", name);
        index.meta_line = "title author ";
    }
    void open_index() {
        ASSERT_TRUE(file.open(fyndo_test::write_temp_file(fyndo_test::build_index(index), "eval.fyndora")));
        // The evaluator is made before the stop words and meta names are loaded, so it has to see
        // the fixture's own tables as they fill. A query such as "title=cherry" depends on that.
        evaluator = std::make_unique<Evaluator>(reader, settings, stop_words, meta_names);
        // The count is set by hand and tells "not" where to stop: with four files, "not apple" can
        // give file 4.
        evaluator->state.file_count = reader.count_files();
        reader.load_offsets();
        reader.load_stop_words(stop_words);
        reader.load_file_offsets();
        reader.load_meta_names([this](const std::string& name, bool) { meta_names.push_back(name); });
    }
    std::string run(const std::string& query) {
        // Grouping comes between parsing and evaluation because it gives a qualifier such as
        // "title=" a group of its own.
        evaluator->set_query(group_query(parse_query(query, settings.max_word_limit)));
        return describe(evaluator->evaluate());
    }
    TestIndex index;
    IndexFile file;
    IndexReader reader{file};
    StopWords stop_words;
    StringList meta_names;
    // Held by pointer so that a test can put another evaluator in its place, for instance one that
    // reports to a collector. Being declared last, it is destroyed before the reader and the
    // tables it was given.
    std::unique_ptr<Evaluator> evaluator;
};

TEST_F(EvaluateTest, QueriesLeftToRight) {
    open_index();
    // Operators of equal standing run from left to right. "apple berry cherry" gives file 1 (10 +
    // 30) / 2 = 20, then (20 * 2 + 50) / 3 = 30; file 2 drops out because "cherry" is not in it. A
    // leading "and" meets an empty left side and finds nothing, while a leading "or" leaves the
    // right side as it is.
    struct Case {
        const char* query;
        // A string rather than a literal, so that cases with several "or" hits can take their
        // order from or_results instead of spelling out the merge table's.
        std::string result;
    } cases[] = {
        {"apple", "1:10/3 2:3/9 3:7/1"},
        {"apple and berry", "1:20/1 2:3/1"},
        {"apple berry", "1:20/1 2:3/1"},
        {"apple berry cherry", "1:30/1"},
        {"berry or apple", describe(or_results({{1, 30, 5}, {2, 4, 1}}, {{1, 10, 3}, {2, 3, 9}, {3, 7, 1}}))},
        {"and apple", ""},
        {"or apple", "1:10/3 2:3/9 3:7/1"},
        {"missing or apple", "1:10/3 2:3/9 3:7/1"},
        {"apple missing", ""},
        {"apple or zzz", "1:10/3 2:3/9 3:7/1"},
        {"not apple", "4:1000/127"},
        {"not (apple or berry) or cherry", describe(or_results({{4, 1000, 127}}, {{1, 50, 1}}))},
        {"title=cherry", "3:9/1"},
        {"author=meta", "2:60/1"},
        {"title=(cherry or meta)", describe(or_results({{3, 9, 1}}, {{3, 61, 1}}))},
        {"cherr*", describe(or_results({{1, 50, 1}}, {{2, 11, 1}}))},
        {"zz*", ""},
        {"apple )", "1:10/3 2:3/9 3:7/1"},
        {"(apple", "1:10/3 2:3/9 3:7/1"},
        {"\x01", ""},
    };
    // One evaluator serves all the cases in turn, so anything left over from one query would show
    // in the next.
    for (const Case& c : cases) EXPECT_EQ(run(c.query), c.result) << c.query;
    EXPECT_FALSE(evaluator->state.too_common);
}

// Long runs of "or" (a wildcard expands to one) against the merge-table
// model folded operand by operand, mixed with "and", groups and stop words.
TEST_F(EvaluateTest, OrRunsKeepTheMergeTableOrder) {
    // Drops the words from SetUp, so that the wildcards below match just the generated ones.
    index = TestIndex{};
    std::vector<ResultList> lists;
    // The fixed seed makes the same lists on every run. Unsigned overflow wraps by definition, and
    // the draw uses the bits above the lowest 16.
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    // Every seventh word has up to 250 locations and the others up to 40. File numbers may repeat
    // within one word, so the lists also test how repeats are folded.
    for (int w = 0; w < 40; ++w) {
        std::vector<fyndo_test::TestLocation> locations;
        ResultList list;
        unsigned count = 1 + next(w % 7 == 0 ? 250 : 40);
        for (unsigned k = 0; k < count; ++k) {
            long file_number = 1 + next(400);
            if (file_number % 128 == 0) ++file_number;
            long rank = 1 + next(900);
            if (rank % 128 == 0) ++rank;  // as the writers store them: no 0 byte in a number
            long structure = 1L << next(7);
            locations.push_back({file_number, rank, structure, 1});
            list.push_back({file_number, rank, static_cast<int>(structure)});
        }
        char name[8];
        // Two digits with a leading zero make "w0*" match exactly w00 to w09.
        std::snprintf(name, sizeof name, "w%02d", w);
        index.word(name, locations);
        lists.push_back(list);
    }
    index.stop_words = {"the"};
    index.file("one.html", "one");
    open_index();
    auto chain = [&](int from, int to) {
        ResultList result;
        // The first list is taken as it stands, with its own order and repeats, and just the later
        // ones go through the merge table. No generated list is empty, so this choice is made for
        // the first word alone.
        for (int w = from; w <= to; ++w) result = result.empty() ? lists[w] : reference_or(result, lists[w]);
        return result;
    };
    EXPECT_EQ(run("w*"), describe(chain(0, 39)));
    EXPECT_EQ(run("w0* or w1*"), describe(reference_or(chain(0, 9), chain(10, 19))));
    // "zzz" finds nothing and "the" is a stop word met after hits, so neither changes the expected
    // list. The "and" takes the whole run before it as one operand, hence the count of 1.
    EXPECT_EQ(run("w00 or w01 or w02 and w03 or w04 or zzz or the or w05"),
              describe(reference_or(reference_or(and_results(chain(0, 2), lists[3], 1), lists[4]), lists[5])));
    // Each group is merged on its own before it joins the outer run; merging all the words one by
    // one could give another order.
    EXPECT_EQ(run("(w05 or w06 or w07) or w08 or (w09 or w10 or w11) and w12"),
              describe(and_results(reference_or(reference_or(chain(5, 7), lists[8]), chain(9, 11)), lists[12], 1)));
    EXPECT_EQ(run("w13 or (w14 or (w15 or w16) or w17) or w18"),
              describe(reference_or(reference_or(lists[13], reference_or(reference_or(lists[14], chain(15, 16)), lists[17])),
                                    lists[18])));
}

// A parser, grouping step or evaluator that called itself for each parenthesis would need up to a
// million frames here. The parentheses are never closed, and the result is that of the plain
// query.
TEST_F(EvaluateTest, DeepNestingNeedsNoDeepStack) {
    open_index();
    std::string deep = std::string(1000000, '(') + "apple";
    EXPECT_EQ(run(deep), "1:10/3 2:3/9 3:7/1");
    EXPECT_EQ(run(std::string(300000, '(') + "not " + std::string(300000, '(') + "apple"), "4:1000/127");
}

TEST_F(EvaluateTest, UndeclaredMetaNameEndsTheAnswerAndFreesAnOpenOrRun) {
    open_index();
    // Taken before the failing query, to compare with the same query run after it.
    const std::string both = run("apple or berry");
    ASSERT_NE(both, "");
    // Read as typed, without the grouping that gives a qualifier a group of
    // its own: the error comes while "apple or berry" is an open run.
    evaluator->set_tree(parse_query("apple or berry or size = cherry", settings.max_word_limit));
    // An undeclared name arrives as an Error of the kind that ends an answer. Its subject is the
    // bare name, and a normal return counts as a failure.
    try {
        evaluator->evaluate();
        ADD_FAILURE() << "the evaluation returned";
    } catch (const Error& end) {
        EXPECT_EQ(end.kind(), Error::Kind::answer_ended);
        EXPECT_EQ(end.cause(), Error::Cause::unknown_meta_name);
        EXPECT_EQ(end.subject(), "size");
        EXPECT_EQ(end.message(), "err: The metaName size doesn't exist in  user configfile");
        EXPECT_FALSE(end.closes_answer());
    }
    // The abandoned run gave its files' merge slots back.
    EXPECT_EQ(run("apple or berry"), both);
}

TEST_F(EvaluateTest, StopWordsInsideTheEvaluation) {
    open_index();
    // Left out of an "or" that has found something; otherwise searched, and
    // the file marked as holding a too common word.
    EXPECT_EQ(run("apple or the"), "1:10/3 2:3/9 3:7/1");
    // Checked before the next query, which sets the flag.
    EXPECT_FALSE(evaluator->state.too_common);
    // "the" comes first, with nothing found yet, so it is searched and gives an empty list, and
    // the "and" with "apple" leaves nothing.
    EXPECT_EQ(run("the apple"), "");
    EXPECT_TRUE(evaluator->state.too_common);
}

TEST_F(EvaluateTest, StemmedIndexesStemQueryWords) {
    std::string stem = "running";
    // The index word is made with the same stemmer the query goes through, so the test does not
    // depend on what the stem looks like.
    stem_word(stem);
    index.stemming = 1;
    index.word(stem, {{2, 5, 1, 1}});  // sorts after the other words
    open_index();
    // open_index() does not read this flag, so without this line the query word would be looked up
    // unstemmed.
    evaluator->state.stemming = read_stemming_flag(file);
    EXPECT_EQ(run("Running"), "2:5/1");
    // A word whose stem is empty is in no index.
    std::string empty_stem = "s";
    stem_word(empty_stem);
    // The checks apply only if the stemmer reduces "s" to nothing.
    if (empty_stem.empty()) {
        EXPECT_EQ(run("s"), "");
        EXPECT_EQ(run("running or s"), "2:5/1");
    }
}

TEST_F(EvaluateTest, DiagnosticLinesAtVerbosityFour) {
    open_index();
    settings.verbosity = 4;
    AnswerCollector collector;
    // The new evaluator shares the reader whose tables are already loaded, so nothing is loaded
    // again. Each reported hit becomes a line of path, word and rank separated by tabs.
    evaluator = std::make_unique<Evaluator>(reader, settings, stop_words, meta_names, &collector);
    EXPECT_EQ(run("berry"), "1:30/5 2:4/1");
    EXPECT_EQ(collector.answer().indexes.at(0).diag_lines,
              (std::vector<std::string>{"one.html\tberry\t30", "two.html\tberry\t4"}));
}

// Each evaluator keeps its own place: a wildcard expansion under way in one
// is not moved by another evaluator's matches, nor its flags by another's
// words.
TEST_F(EvaluateTest, EvaluatorsKeepTheirOwnState) {
    open_index();
    IndexFile second_file;
    ASSERT_TRUE(second_file.open(fyndo_test::write_temp_file(fyndo_test::build_index(index), "eval2.fyndora")));
    IndexReader second_reader(second_file);
    second_reader.load_offsets();
    Evaluator second(second_reader, settings, stop_words, meta_names);
    // False starts a new expansion and true asks for the match after the last one. The calls
    // alternate between the evaluators, so a shared position would send "ch" on from "apple"
    // instead of to "cherry2".
    EXPECT_EQ(evaluator->next_prefix_match("ch", false), "cherry");
    EXPECT_EQ(second.next_prefix_match("ap", false), "apple");
    EXPECT_EQ(evaluator->next_prefix_match("ch", true), "cherry2");
    EXPECT_EQ(second.next_prefix_match("ap", true), NOT_A_WORD);
    second.set_query(group_query(parse_query("the apple", settings.max_word_limit)));
    EXPECT_EQ(describe(second.evaluate()), "");
    EXPECT_TRUE(second.state.too_common);
    // The other evaluator has just met a stop word; its flag must not appear here.
    EXPECT_EQ(run("apple"), "1:10/3 2:3/9 3:7/1");
    EXPECT_FALSE(evaluator->state.too_common);
}

// A long list, read over several of the file's blocks, with numbers of one
// to five bytes (none a multiple of 128, as the writer makes them): every
// location of the meta number asked for, in order, ranks held at the search
// limit; the same when each is also reported.
TEST_F(EvaluateTest, LongLocationListsOfNumbersOfAnySize) {
    const unsigned long sizes[] = {1, 5, 127, 129, 300, 16383, 16385, 70001, 3000000001UL};
    std::vector<fyndo_test::TestLocation> locations;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // The remainder keeps file numbers below 20000 and brings in no multiple of 128: 70001
        // becomes 10001 and 3000000001 becomes 1. Ranks use the sizes as they are and move on
        // every nine locations, so the sizes meet in all pairings.
        const long file_number = static_cast<long>(sizes[i % 9] % 20000);
        const unsigned long rank = sizes[(i / 9) % 9];
        const int meta = i % 7 == 0 ? 2 : 1;
        locations.push_back({file_number, static_cast<long>(rank), i % 5 + 1, meta});
        if (meta != 1) continue;
        expected += (expected.empty() ? "" : " ") + std::to_string(file_number) + ":" +
                    std::to_string(std::min(rank, 0x7FFFFFFFUL)) + "/" + std::to_string(i % 5 + 1);
    }
    index.word("long", locations);
    open_index();
    EXPECT_EQ(run("long"), expected);
    settings.verbosity = 4;
    AnswerCollector collector;
    evaluator = std::make_unique<Evaluator>(reader, settings, stop_words, meta_names, &collector);
    EXPECT_EQ(run("long"), expected);
    // Of the 3000 locations, the 429 with i divisible by 7 belong to meta number 2, so 2571 are
    // reported.
    EXPECT_EQ(collector.answer().indexes.at(0).diag_lines.size(), 3000u - 429u);
}

TEST_F(EvaluateTest, DamagedEntriesEndTheScan) {
    // After the colon a location is four numbers, file, rank, structure and meta, each followed by
    // one separating byte. 01 80 05 80 01 80 01 80 is file 1, rank 5, structure 1, meta 1, shown
    // as "1:5/1". A 0 byte ends the entry.
    struct Case {
        const char* what;
        std::string entry;
        const char* result;
    } cases[] = {
        {"no colon before the 0", std::string("apple\0", 6), ""},
        {"no colon at all", "apple", ""},
        {"0 inside a number", std::string("apple:\x01\x80\x85\0", 10), ""},
        {"entry without its end", std::string("apple:\x01\x80\x05\x80\x01\x80\x01\x80", 14), "1:5/1"},
        {"any byte but 0 before a number", std::string("apple:\x01\x7F\x05\x41\x01\x42\x01\x80\0", 15), "1:5/1"},
        {"huge numbers", std::string("apple:\xFF\xFF\xFF\xFF\xFF\xFF\x7F\x80\xFF\xFF\xFF\xFF\xFF\x7F\x80\x01\x80\x01\x80", 26), ""},
    };
    for (const Case& c : cases) {
        TestIndex damaged;
        damaged.word("apple", {{1, 1, 1, 1}});
        damaged.file("one.html", "one");
        std::string bytes = fyndo_test::build_index(damaged);
        std::string good_entry("apple:\x01\x80\x01\x80\x01\x80\x01\x80\0", 15);
        std::size_t at = bytes.find(good_entry);
        ASSERT_NE(at, std::string::npos);
        // Keep the length, so the offsets stay right: pad with a harmless tail.
        std::string entry = c.entry;
        // Pads a shorter entry with 0 bytes and cuts a longer one, so each becomes the 15 bytes it
        // replaces.
        entry.resize(good_entry.size(), '\0');
        bytes.replace(at, good_entry.size(), entry);
        // The reader stays tied to this one file object, so the file is closed and opened again in
        // place, and the offsets are then loaded afresh for the new contents.
        file.close();
        ASSERT_TRUE(file.open(fyndo_test::write_temp_file(bytes, "damaged.fyndora")));
        evaluator = std::make_unique<Evaluator>(reader, settings, stop_words, meta_names);
        reader.load_offsets();
        EXPECT_EQ(run("apple"), c.result) << c.what;
    }
}

}  // namespace
}  // namespace fyndo
