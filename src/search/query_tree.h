// search/query_tree.h — the query as one tree, made once from the typed
// text, that every step of a search walks: the word reading, stop-word
// removal, grouping and wildcard expansion (search/query.h, the evaluator)
// each make a new tree of it for one index file, and the evaluation and the
// search page's excerpts read the last one (QueryReading).
//
// The tree is held in the order of its tokens, every token one node: a
// word, a phrase, an operator, "=", a group's opening token (its children
// follow it, up to its ")"), a ")".  Each node's kind is decided once, when
// the tree is built; a group knows where it ends.  A step reads the nodes as
// the query holds them (grouping and the evaluation read strictly left to
// right, and may pair a parenthesis with another than its own) or as groups
// of operands (stop-word removal), and the tokens of any list, parsed, come
// back whole: unbalanced parentheses are kept as typed.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The word that no index holds; a wildcard without matches becomes it.
constexpr char NOT_A_WORD[] = "thisisnotaword";
// Opens the group that a query word becomes when the word reader cuts it
// into several words, as it cuts them in documents: "utf-8" becomes
// WORD_PIECES_OPEN "utf" "and" "8" ")".  Its first byte is "(", so it opens
// a group wherever "(" does; a typed query can never give it (a "(" always
// stands alone), and the answer shows it as "(".  The pieces are one
// operand: every one of them must be in the file.  (Where an index holds
// word positions, this group is also where the pieces are to stand next to
// each other, in order.)
constexpr char WORD_PIECES_OPEN[] = "(pieces";
// The nearness operator, typed in capitals: NEAR (within NEAR_DISTANCE
// words) or NEAR/n (within n).  Tokens of typed words are in lower case,
// so no word reads as it.
constexpr int NEAR_DISTANCE = 10;
bool is_near_token(std::string_view token);
int near_distance(std::string_view token);
// True exactly for "and", "or" and "not".
bool is_operator_word(const std::string& token);
// A phrase token: the words of a quoted part of the query, as the
// tokenizer makes it ("\"w1 w2\"").
bool is_phrase_token(const std::string& token);
// Its words, as typed (stop words included).
StringList phrase_words(const std::string& token);

// How an operand joins the list its level holds so far.
enum class PendingOperator { none, op_and, op_or };

class QueryTree {
public:
    enum class Kind {
        word,       // a word, prefix*, *word, an empty word
        phrase,     // the words of a quoted part, "\"w1 w2\""
        op_and,     // "and"
        op_or,      // "or"
        op_not,     // "not"
        near,       // NEAR or NEAR/n: joins words that stand close together
        equals,     // "=": after a meta name, qualifies the operand after it
        group,      // a token that begins with "(": its nodes follow, up to its ")"
        pieces,     // WORD_PIECES_OPEN: a group, a query word read as several words
        close,      // ")": ends the group open before it, or stands alone (at the top)
    };
    struct Node {
        Kind kind = Kind::word;
        std::string text;  // the token
        // A group: the place of its ")", or the tree's size when none closes it.
        std::size_t end = 0;
    };

    // Builds a tree from its tokens, one at a time.
    class Builder {
    public:
        void add(std::string token);
        void add(const Node& node) { add(node.text); }
        QueryTree take();

    private:
        std::vector<Node> nodes_;
        std::vector<std::size_t> open_;  // the groups not yet closed, innermost last
    };

    QueryTree() = default;
    explicit QueryTree(const StringList& tokens);

    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    const Node& operator[](std::size_t at) const { return nodes_[at]; }
    // The tokens, as the tree was built from them.
    StringList tokens() const;
    // The tokens as the answer shows them: WORD_PIECES_OPEN as "(".
    StringList shown_tokens() const;
    // Whether some node is of one of these kinds.
    bool holds(Kind kind) const;

    static bool opens_group(Kind kind) { return kind == Kind::group || kind == Kind::pieces; }
    static bool binary_operator(Kind kind) { return kind == Kind::op_and || kind == Kind::op_or; }
    // The node at `at` names a meta name: "=" follows it.
    bool names_meta(std::size_t at) const { return at + 1 < nodes_.size() && nodes_[at + 1].kind == Kind::equals; }
    // A node that ends a level where the query is read left to right: ")",
    // or a word that begins with one (a character reference typed in the
    // query can give one).  Stop-word removal reads such a word as a word.
    static bool ends_level(const Node& node) {
        return node.kind == Kind::close || (node.kind == Kind::word && !node.text.empty() && node.text[0] == ')');
    }
    // A word that may stand in a row joined by NEAR or in a phrase of pieces.
    static bool plain_word(const Node& node) { return node.kind == Kind::word && !node.text.empty() && node.text[0] != ')'; }

private:
    std::vector<Node> nodes_;
};

// A tree read as the evaluation reads it: strictly left to right, levels
// opened by a group, by "not" (whose level ends after its first word) and by
// name "=" (likewise), operands joined by the operator in front of them
// ("and" when there is none; the first of a level as "or", so that it
// becomes the level's list), a row of "and" operands counted for the
// running mean of stored ranks.  The evaluator walks it; the search page's
// excerpts take its words and phrases from it.  Reading never fails: an
// unclosed group ends with the nodes, a ")" that no group takes ends the
// level it stands in (at the top, the rest is not read).
class QueryReading {
public:
    // One operand or step of a level, in the order of the nodes.
    struct Item {
        enum class Kind {
            not_operand,  // "not" and its level: replaces what the level holds
            word,         // one word (a phrase too)
            near,         // words joined by NEAR: nodes first, first + 2, ... last
            group,        // a group and its level
            pieces,       // a query word read as pieces: "(pieces" w1 and w2 ... ")"
            meta,         // name "=" and its level
        };
        Kind kind = Kind::word;
        PendingOperator op = PendingOperator::op_or;  // how it joins the level's list
        int and_count = 0;                             // for the running mean of "and"
        std::size_t first = 0, last = 0;               // its nodes (word, near, meta name)
        std::size_t level = 0;                         // not_operand, group, pieces, meta: its level
    };
    struct Level {
        std::vector<Item> items;
        bool stop_after_one = false;
    };

    explicit QueryReading(QueryTree tree);
    QueryReading() : QueryReading(QueryTree()) {}

    const QueryTree& tree() const { return tree_; }
    const std::string& text(std::size_t at) const { return tree_[at].text; }
    const Level& level(std::size_t n) const { return levels_[n]; }
    static constexpr std::size_t ROOT = 0;

    // The words a pieces item stands for, as a phrase ("\"w1 w2\""), or
    // empty when its level is not a row of plain words joined by "and".
    std::string pieces_phrase(const Item& item) const;

    // Every word, phrase and NEAR word of the query, in order, leaving out
    // META names and the words under "not" when `positive_only`.
    StringList words(bool positive_only) const;

private:
    QueryTree tree_;
    std::vector<Level> levels_;
};

}  // namespace fyndo
