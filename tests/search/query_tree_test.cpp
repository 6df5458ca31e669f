// The query tree: built from any token list and giving it back whole, its
// reading as the evaluation reads it (strictly left to right, a "not" or a
// META name taking its level up to its first word, a group up to its ")",
// unbalanced parentheses tolerated), and every step of a search's
// preparation held, token for token, to the rules over token lists it
// replaces (tests/common/token_query_rules.h) on generated queries.
#include "search/query_tree.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "search/evaluate.h"
#include "search/query.h"
#include "vocabulary/stop_words.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/index_builder.h"
#include "common/token_query_rules.h"

namespace fyndo {
namespace {

namespace rules = fyndo_test::token_rules;

StringList split_text(const std::string& text) {
    StringList tokens;
    std::string token;
    for (char c : text + " ") {
        if (c != ' ') {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
    }
    return tokens;
}

std::string joined(const StringList& tokens) {
    std::string text;
    for (const std::string& t : tokens) text += (text.empty() ? "" : " ") + t;
    return text;
}

using rules::describe;

TEST(QueryTree, GivesBackTheTokensItWasBuiltFrom) {
    // Groups end at their ")", unclosed ones with the tokens; a ")" that
    // closes none stands alone; a word that begins with ")" is a word.
    const struct {
        const char* tokens;
        std::vector<std::size_t> ends;  // of the groups, in order
    } cases[] = {
        {"a ( b ( c ) ) d", {6, 5}},
        {"( a ( b", {4, 4}},
        {") a ( b ) )", {4}},
        {"(pieces x and y ) ( ( )", {4, 8, 7}},
        {")x ( y", {3}},
    };
    for (const auto& c : cases) {
        const QueryTree tree(split_text(c.tokens));
        EXPECT_EQ(joined(tree.tokens()), c.tokens);
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < tree.size(); ++i)
            if (QueryTree::opens_group(tree[i].kind)) ends.push_back(tree[i].end);
        EXPECT_EQ(ends, c.ends) << c.tokens;
    }
    const QueryTree kinds(split_text("w \"ab\" and or not NEAR NEAR/2 = ( (pieces ) )x near NEAR/x"));
    using Kind = QueryTree::Kind;
    const std::vector<Kind> expected = {Kind::word,  Kind::phrase, Kind::op_and, Kind::op_or, Kind::op_not,
                                        Kind::near,  Kind::near,   Kind::equals, Kind::group, Kind::pieces,
                                        Kind::close, Kind::word,   Kind::word,   Kind::word};
    ASSERT_EQ(kinds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(kinds[i].kind, expected[i]) << kinds[i].text;
    EXPECT_EQ(joined(QueryTree(split_text("(pieces a and b ) (pieces")).shown_tokens()), "( a and b ) (");
}

TEST(QueryTree, ReadsLeftToRightAsTheEvaluationDoes) {
    const struct {
        const char* tokens;
        const char* reading;
    } cases[] = {
        // No precedence: (a or b) and c; (a and b) or c; the and-count runs on.
        {"a or b c", "or0:a or0:b and1:c"},
        {"a b or c d", "or0:a and1:b or0:c and1:d"},
        // The grouped forms of "foo not bar" and "not title=foo bar".
        {"foo ( not bar )", "or0:foo and1:[not[or0:bar]]"},
        {"( not ( title = foo ) bar )", "or0:[not[or0:[or0:title=[or0:foo]] and1:bar]]"},
        // A "not" level ends after its first word, a group's at its ")";
        // an open group ends with the tokens, a surplus ")" ends the reading.
        {"not a b", "not[or0:a] and1:b"},
        {"( a ( b", "or0:[or0:a and1:[or0:b]]"},
        {"a ) b", "or0:a"},
        // A "not" whose operand is a group: the ")" after the group ends the
        // not level, and the group the "not" stands in reads on past it.
        {"( not ( a ) ) b", "or0:[not[or0:[or0:a]] and1:b]"},
        // NEAR rows, a stray NEAR joining as "and", and a query word's pieces.
        {"x NEAR y NEAR/3 z w", "or0:near(x..z) and1:w"},
        {"NEAR x", "and1:x"},
        {"(pieces utf and 8 ) x", "or0:pieces\"utf 8\"[or0:utf and1:8] and1:x"},
        {"(pieces utf and 8", "or0:pieces[or0:utf and1:8]"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(QueryReading(QueryTree(split_text(c.tokens)))), c.reading) << c.tokens;
    const QueryReading reading(QueryTree(split_text("a ( not b ) ( title = c ) d NEAR e")));
    EXPECT_EQ(reading.words(false), (StringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(reading.words(true), (StringList{"a", "c", "d", "e"}));
}

// Queries made of pieces chosen to meet the rules' corners: operators in
// every place, groups closed, unclosed and surplus, "not" and META names
// before groups, stop words alone and in groups, wildcards (as names and
// after references that give a parenthesis too), phrases, NEAR rows, words
// that the word reader cuts, references, and pieces typed without a space.
class QueryGenerator {
public:
    explicit QueryGenerator(unsigned seed) : random_(seed) {}

    std::string query() {
        static const char* const pieces[] = {
            "a",      "the",     "of",       "x",        "foo",     "fo*",      "th*",     "*x",     "x_y",
            "utf-8",  "e-mail",  "rock-and-roll",        "\\=",     "a\\=b",    "title",   "Title",  "author",
            "&#41;&", "&#40;x",  "&#40;",    "&#41;",    "&#40;f*", "&amp;#41;", "-",      "NEAR",   "NEAR/3",
            "near",   "and",     "or",       "not",      "AND",     "(",        ")",       "=",      "\"",
            "\"the x\"", "\"a b of\"", "\"--\"", "\"x_y foo\"", "\"th*\"", "caf&eacute;", "café", "ネットワーク",
            "x&#0;y", "zz*",     "f*",       "*",        "ab",      "of*",      "y",
        };
        static const char* const gaps[] = {" ", " ", " ", "", "(", ")", "=", "\""};
        const std::size_t count = std::uniform_int_distribution<std::size_t>(1, 12)(random_);
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += gaps[pick(sizeof gaps / sizeof gaps[0])];
            text += pieces[pick(sizeof pieces / sizeof pieces[0])];
        }
        return text;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    std::mt19937 random_;
};

TEST(QueryTree, EveryStepGivesWhatTheTokenRulesGave) {
    fyndo_test::TestIndex index;
    for (const std::string& word : rules::wildcard_index_words()) index.word(word, {{1, 5, 1, 1}});
    index.file("a.html", "A");
    IndexFile file;
    ASSERT_TRUE(file.open(fyndo_test::write_temp_file(fyndo_test::build_index(index), "tree.fyndora")));
    IndexReader reader(file);
    reader.load_offsets();
    const Settings plain;
    StopWords no_stop_words;
    Evaluator evaluator(reader, plain, no_stop_words, {});

    Settings utf8;
    utf8.document_encoding = DocumentEncoding::Utf8;
    Settings hyphens;
    hyphens.word_characters = CharacterSet(std::string(DEFAULT_WORD_CHARACTERS) + "-_()");
    Settings short_words;
    short_words.min_word_limit = 3;
    const Settings* const modes[] = {&plain, &utf8, &hyphens, &short_words};
    StopWords first_stop_words, later_stop_words;
    for (const char* word : {"the", "of", "a"}) {
        first_stop_words.add(word);
        later_stop_words.add(word);
    }
    later_stop_words.add("x");
    later_stop_words.add("(x");

    QueryGenerator generator(30);
    for (int n = 0; n < 20000; ++n) {
        const std::string text = generator.query();
        const Settings& first_mode = *modes[generator.pick(4)];
        const Settings& later_mode = *modes[generator.pick(4)];
        const StringList typed = tokenize_query(text, plain.max_word_limit);
        const QueryTree typed_tree = parse_query(text, plain.max_word_limit);
        ASSERT_EQ(typed_tree.tokens(), typed) << text;
        // Two index files, as a search reads them: the second starts from
        // the first one's grouped query unless its documents were UTF-8.
        StringList from = typed;
        QueryTree from_tree = typed_tree;
        for (const StopWords* stop_words : {&first_stop_words, &later_stop_words}) {
            const Settings& mode = stop_words == &first_stop_words ? first_mode : later_mode;
            const bool utf8_file = mode.document_encoding == DocumentEncoding::Utf8;
            const StringList read = rules::read_query_words(utf8_file ? typed : from, mode);
            const QueryTree read_tree = read_query_words(utf8_file ? typed_tree : from_tree, mode);
            ASSERT_EQ(joined(read_tree.tokens()), joined(read)) << text;
            const StringList kept = rules::remove_stop_tokens(read, *stop_words);
            const QueryTree kept_tree = remove_stop_words(read_tree, *stop_words);
            ASSERT_EQ(joined(kept_tree.tokens()), joined(kept)) << text << " | read: " << joined(read);
            const StringList grouped = rules::group_query(kept);
            const QueryTree grouped_tree = group_query(kept_tree);
            ASSERT_EQ(joined(grouped_tree.tokens()), joined(grouped)) << text << " | kept: " << joined(kept);
            const StringList expanded = rules::expand_wildcards(grouped, rules::wildcard_matches);
            const QueryTree expanded_tree = evaluator.expand_wildcards(grouped_tree);
            ASSERT_EQ(joined(expanded_tree.tokens()), joined(expanded)) << text << " | grouped: " << joined(grouped);
            const QueryReading reading(expanded_tree);
            ASSERT_EQ(describe(reading), describe(rules::Reading(expanded))) << text << " | " << joined(expanded);
            if (!utf8_file) {
                from = grouped;
                from_tree = grouped_tree;
            }
        }
    }
}

}  // namespace
}  // namespace fyndo
