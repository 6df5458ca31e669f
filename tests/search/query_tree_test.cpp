// The query tree reads a prepared token list as the evaluation does:
// strictly left to right, a "not" or a META name taking its level up to
// its first word, a group up to its ")", unbalanced parentheses tolerated.
#include "search/query_tree.h"

#include "search/evaluate.h"
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>

namespace fyndo {
namespace {

StringList split_text(const std::string& text, char) {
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

// Items as text: op and and-count, then the word or the level in brackets.
std::string describe(const QueryTree& tree, std::size_t level = QueryTree::ROOT) {
    std::string text;
    for (const QueryTree::Item& item : tree.level(level).items) {
        if (!text.empty()) text += ' ';
        using Kind = QueryTree::Item::Kind;
        if (item.kind != Kind::not_operand)
            text += std::string(item.op == PendingOperator::op_or ? "or" : "and") + std::to_string(item.and_count) + ":";
        switch (item.kind) {
        case Kind::word: text += tree.tokens()[item.first]; break;
        case Kind::near: text += "near(" + tree.tokens()[item.first] + ".." + tree.tokens()[item.last] + ")"; break;
        case Kind::not_operand: text += "not[" + describe(tree, item.level) + "]"; break;
        case Kind::group: text += "[" + describe(tree, item.level) + "]"; break;
        case Kind::pieces: text += "pieces[" + describe(tree, item.level) + "]"; break;
        case Kind::meta: text += tree.tokens()[item.first] + "=[" + describe(tree, item.level) + "]"; break;
        }
    }
    return text;
}

TEST(QueryTree, ReadsLeftToRightAsTheEvaluationDoes) {
    const struct {
        const char* tokens;
        const char* tree;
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
        // NEAR rows, a stray NEAR joining as "and", and a query word's pieces.
        {"x NEAR y NEAR/3 z w", "or0:near(x..z) and1:w"},
        {"NEAR x", "and1:x"},
        {"(pieces utf and 8 ) x", "or0:pieces[or0:utf and1:8] and1:x"},
    };
    for (const auto& c : cases) {
        const QueryTree tree(split_text(c.tokens, ' '));
        EXPECT_EQ(describe(tree), c.tree) << c.tokens;
    }
}

TEST(QueryTree, GivesItsWordsAndThePhraseOfPieces) {
    const QueryTree tree(split_text("a ( not b ) ( title = c ) d NEAR e", ' '));
    EXPECT_EQ(tree.words(false), (StringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(tree.words(true), (StringList{"a", "c", "d", "e"}));
    const QueryTree pieces(split_text("(pieces utf and 8 )", ' '));
    EXPECT_EQ(pieces.pieces_phrase(pieces.level(QueryTree::ROOT).items[0]), "\"utf 8\"");
    const QueryTree open(split_text("(pieces utf and 8", ' '));
    EXPECT_EQ(open.pieces_phrase(open.level(QueryTree::ROOT).items[0]), "");
}

}  // namespace
}  // namespace fyndo
