// search/query_tree.h — a prepared token list read once, as the evaluation
// reads it: strictly left to right, levels opened by "(", by "not" (whose
// level ends after its first word) and by name "=" (likewise), operands
// joined by the operator in front of them ("and" when there is none; the
// first of a level as "or", so that it becomes the level's list), a row
// of "and" operands counted for the running mean of stored ranks.  The
// evaluator walks the tree; the search page's excerpts take its words and
// phrases from it.  Reading never fails: an unclosed group ends with the
// tokens, a surplus ")" ends the level it stands in (at the top, the rest
// is not read).
#pragma once

#include "support/support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fyndo {

// How an operand joins the list its level holds so far.
enum class PendingOperator { none, op_and, op_or };

class QueryTree {
public:
    // One operand or step of a level, in the order of the tokens.
    struct Item {
        enum class Kind {
            not_operand,  // "not" and its level: replaces what the level holds
            word,         // one word (a phrase token too)
            near,         // words joined by NEAR: tokens first, first + 2, ... last
            group,        // "(" and its level
            pieces,       // a query word read as pieces: "(pieces" w1 and w2 ... ")"
            meta,         // name "=" and its level
        };
        Kind kind = Kind::word;
        PendingOperator op = PendingOperator::op_or;  // how it joins the level's list
        int and_count = 0;                             // for the running mean of "and"
        std::size_t first = 0, last = 0;               // its tokens (word, near, meta name)
        std::size_t level = 0;                         // not_operand, group, pieces, meta: its level
    };
    struct Level {
        std::vector<Item> items;
        bool stop_after_one = false;
    };

    // Reads the tokens (grouped and expanded, as the evaluator takes them).
    explicit QueryTree(const StringList& tokens);
    QueryTree() = default;

    const StringList& tokens() const { return tokens_; }
    const Level& level(std::size_t n) const { return levels_[n]; }
    static constexpr std::size_t ROOT = 0;

    // The words a pieces item stands for, as a phrase token ("\"w1 w2\""),
    // or empty when its level is not a row of plain words joined by "and".
    std::string pieces_phrase(const Item& item) const;

    // Every word, phrase and NEAR word of the query, in order, leaving out
    // META names and the words under "not" when `positive_only`.
    StringList words(bool positive_only) const;

private:
    StringList tokens_;
    std::vector<Level> levels_;
};

}  // namespace fyndo
