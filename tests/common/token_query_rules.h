// tests/common/token_query_rules.h — the preparation of a query as rules
// over its list of tokens, as the search applied them before the query was
// one tree: the reading of query words (which tokens are read), stop-word
// removal, grouping, wildcard expansion and the evaluation's reading of the
// list.  Kept as the reference that the tree's steps are held to, token
// for token, by tests/search/query_tree_test.cpp and fuzz/targets/query_tree_fuzz.cpp.
#pragma once

#include "search/query.h"
#include "search/query_tree.h"
#include "vocabulary/stop_words.h"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace fyndo_test {
namespace token_rules {

using fyndo::StringList;

// Only the first character counts, so a longer token that begins with "(", such as
// WORD_PIECES_OPEN, opens a group as well.
inline bool opens_group(const std::string& token) { return !token.empty() && token[0] == '('; }

// Reads each word as documents' words are read; operators, groups, "=",
// meta names, *words and NEAR are kept.  The reading of one word is the
// search's own (a tree of that one token).
inline StringList read_query_words(const StringList& tokens, const fyndo::Settings& word_settings) {
    StringList read;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // In "author = smith" the token "author" is a name because "=" comes next, and it is kept
        // as typed, while "smith" goes through the word settings. The last token has no successor
        // and so is not a name.
        const bool name = i + 1 < tokens.size() && tokens[i + 1] == "=";
        if (token.empty() || opens_group(token) || token == ")" || token == "=" || fyndo::is_operator_word(token) ||
            token[0] == '*' || name || fyndo::is_near_token(token)) {
            read.push_back(token);
            continue;
        }
        // One word may come back as several tokens or as none, so positions in the result need not
        // match positions in `tokens`.
        for (const std::string& piece : fyndo::read_query_words(fyndo::QueryTree(StringList{token}), word_settings).tokens())
            read.push_back(piece);
    }
    return read;
}

// Marks the stop words of a token list for removal, with what would be left
// without an operand (see remove_stop_words in search/query.h).
class StopWordRemoval {
public:
    // All the marking happens during construction; dropped() only looks up the outcome by token
    // position.
    StopWordRemoval(const StringList& tokens, const fyndo::StopWords& stop_words)
        : tokens_(tokens), stop_words_(stop_words), dropped_(tokens.size(), false) {
        // read_level() stops at a ")" or at the end of the list. Out here no group is open, so a
        // ")" belongs to nothing, and the tokens after it are read as a fresh level.
        while (position_ < tokens_.size()) {
            std::size_t start = position_;
            if (read_level()) mark(start, position_);
            if (position_ < tokens_.size()) ++position_;  // a surplus ")" is left as it is
        }
    }
    bool dropped(std::size_t i) const { return dropped_[i]; }

private:
    struct Span {
        std::size_t start = 0, end = 0;
    };

    static bool is_binary_operator(const std::string& token) { return token == "and" || token == "or"; }
    // Guards the recursion in read_operand(), which needs a token at position_ that can begin an
    // operand. After "not" or "name =" the list may end, or go on with "and", "or" or ")".
    bool operand_follows() const {
        return position_ < tokens_.size() && !is_binary_operator(tokens_[position_]) && tokens_[position_] != ")";
    }
    // The range is half open: `end` itself is not marked, so an empty span marks nothing.
    void mark(std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) dropped_[i] = true;
    }
    void mark(const Span& span) { mark(span.start, span.end); }

    // Reads one operand starting at position_, which must lie inside the list, and leaves
    // position_ just behind it. Returns true when stop-word removal leaves nothing of the operand;
    // marking its full span is then the caller's task.
    bool read_operand() {
        const std::string& token = tokens_[position_];
        bool qualifier = position_ + 1 < tokens_.size() && tokens_[position_ + 1] == "=";
        if (token == "not" || (!opens_group(token) && qualifier)) {
            // "not" is one token, a name with its "=" is two.
            position_ += token == "not" ? 1 : 2;
            // A prefix shares the fate of its operand: with "the" a stop word, "not the" is
            // emptied as a whole. A prefix with no operand behind it returns false and is kept.
            return operand_follows() && read_operand();
        }
        ++position_;
        if (!opens_group(token)) return stop_words_.contains(token);
        // The level inside the brackets is read by the same rules. It ends at the matching ")", or
        // at the end of the list when the group was left open.
        bool emptied = read_level();
        if (position_ < tokens_.size()) ++position_;  // its ")"
        return emptied;
    }

    // Reads the operands up to a ")" or the end of the list and marks the emptied ones, each with
    // one run of operators beside it. With "the" a stop word, "foo and the or bar" loses "and the"
    // and becomes "foo or bar"; "the and foo" loses "the and". Returns true when the level had
    // operands and none is kept.
    bool read_level() {
        std::size_t level_start = position_;
        Span operators;
        operators.start = operators.end = position_;
        bool kept_one = false, emptied_one = false, take_next_operators = false;
        while (position_ < tokens_.size() && tokens_[position_] != ")") {
            if (is_binary_operator(tokens_[position_])) {
                // `operators` starts where the last operand ended, and each further "and" or "or"
                // extends it, so a run of several is marked as one.
                operators.end = ++position_;
                continue;
            }
            // The operand before this one was emptied with nothing kept in front of it, so the
            // operators between the two would have no left side.
            if (take_next_operators) mark(operators);
            take_next_operators = false;
            Span operand{position_, position_};
            bool emptied = read_operand();
            operand.end = position_;
            if (emptied) {
                emptied_one = true;
                mark(operand);
                // With a kept operand to the left, the operators before the emptied one go.
                // Otherwise those after it must go, and they have not been read yet, hence the
                // flag.
                if (kept_one)
                    mark(operators);
                else
                    take_next_operators = true;
            } else {
                kept_one = true;
            }
            operators.start = operators.end = position_;
        }
        // A level without operands, such as "( )", was not emptied by stop words and so is left
        // standing.
        if (kept_one || !emptied_one) return false;
        // Takes in what the loop left unmarked, such as operators after the last operand.
        mark(level_start, position_);
        return true;
    }

    // Both inputs are held by reference and must exist while the constructor reads them.
    const StringList& tokens_;
    const fyndo::StopWords& stop_words_;
    std::vector<bool> dropped_;
    // The next token to read, shared by the mutually recursive readers; each moves it forward and
    // none moves it back.
    std::size_t position_ = 0;
};

// Marking comes first and copying second, because the fate of a "(" or an operator is known only
// after later tokens have been read. Kept tokens stay in order.
inline StringList remove_stop_tokens(const StringList& tokens, const fyndo::StopWords& stop_words) {
    StopWordRemoval removal(tokens, stop_words);
    StringList kept;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!removal.dropped(i)) kept.push_back(tokens[i]);
    return kept;
}

// Puts brackets around each "not" or "name =" together with its operand: "not foo" becomes "( not
// foo )" and "author = smith" becomes "( author = smith )".
inline StringList group_query(const StringList& tokens) {
    StringList grouped;
    bool in_not = false, in_meta = false;
    int not_depth = 0, meta_depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // The depth is updated before the closing test below. In "not ( a b )" it is 1 at "a" and
        // "b" and back to 0 at ")", so the added ")" comes right after the group's own.
        int step = token.empty() ? 0 : token[0] == '(' ? 1 : token[0] == ')' ? -1 : 0;
        if (step != 0) {
            if (in_not)
                not_depth += step;
            else if (in_meta)
                meta_depth += step;
        }
        // The name and its "=" are copied together and the "=" is skipped, so the next token seen
        // is the start of the value.
        if (i + 1 < tokens.size() && tokens[i + 1] == "=") {
            in_meta = true;
            grouped.emplace_back("(");
            grouped.push_back(token);
            grouped.emplace_back("=");
            ++i;
            continue;
        }
        if (token == "not") {
            in_not = true;
            grouped.emplace_back("(");
        } else if ((in_not && not_depth == 0) || (in_meta && meta_depth == 0)) {
            if (in_not && not_depth == 0)
                in_not = false;
            else
                in_meta = false;
            grouped.push_back(token);
            grouped.emplace_back(")");
            continue;
        }
        grouped.push_back(token);
        // A "=" behind a name was already consumed with it. One that begins the list gets here,
        // and "= b" becomes "= ( b )".
        if (token == "=") {
            in_meta = true;
            grouped.emplace_back("(");
        }
    }
    return grouped;
}

// `matches` gives the index words that begin with a prefix, in order.
inline StringList expand_wildcards(const StringList& tokens,
                                   const std::function<StringList(const std::string&)>& matches) {
    StringList expanded;
    for (const std::string& token : tokens) {
        std::size_t star = token.find('*');
        // A token that begins with the star has no prefix to look up, and a star inside a phrase
        // is not a wildcard; both pass unchanged.
        if (star == 0 || star == std::string::npos || fyndo::is_phrase_token(token)) {
            expanded.push_back(token);
            continue;
        }
        int count = 0;
        // The prefix ends at the first star, and whatever follows the star is ignored. With the
        // index words below, "fo*" becomes "( fo or fob or foo )".
        for (const std::string& match : matches(token.substr(0, star))) {
            expanded.emplace_back(count++ == 0 ? "(" : "or");
            expanded.push_back(match);
        }
        // Without a match one placeholder token takes the wildcard's place, so the operators
        // around it keep an operand.
        expanded.emplace_back(count > 0 ? ")" : fyndo::NOT_A_WORD);
    }
    return expanded;
}

// The evaluation's reading of a token list, as text: each item's operator
// and and-count, then the word, NEAR row or level in brackets; a pieces
// item with the phrase of its pieces.
class Reading {
public:
    // One entry of a level. `first` and `last` are token positions, different only for a NEAR row;
    // `level` is the number of the nested level and has meaning only for kinds that open one.
    struct Item {
        enum class Kind { not_operand, word, near, group, pieces, meta };
        Kind kind = Kind::word;
        fyndo::PendingOperator op = fyndo::PendingOperator::op_or;
        int and_count = 0;
        std::size_t first = 0, last = 0, level = 0;
    };
    struct Level {
        std::vector<Item> items;
        // Set for the levels of "not" and of a meta name, which need no ")" to end.
        bool stop_after_one = false;
    };

    // Walks the tokens once with an explicit stack of frames in place of recursion. Levels are
    // stored flat and refer to each other by number, with the top level at 0.
    explicit Reading(const StringList& tokens) : tokens_(tokens) {
        using fyndo::PendingOperator;
        using Kind = Item::Kind;
        struct Frame {
            std::size_t level = 0;
            // The first operand of a level has no operator before it and counts as "or", which
            // also starts its and-count at 0.
            PendingOperator pending = PendingOperator::op_or;
            int and_count = 0;
            Kind waiting = Kind::word;
        };
        levels_.emplace_back();
        std::vector<Frame> frames(1);
        std::size_t at = 0;
        bool returning = false;
        auto open = [&](Item item, bool stop_after_one) {
            // The number is taken before the new level is appended, so it is the new level's
            // index. Numbers are used because appending can move the levels in memory; for the
            // same reason callers leave the loop pass after open(), as `frame` may no longer be
            // valid.
            item.level = levels_.size();
            levels_.emplace_back();
            levels_.back().stop_after_one = stop_after_one;
            levels_[frames.back().level].items.push_back(item);
            frames.back().waiting = item.kind;
            Frame frame;
            frame.level = item.level;
            frames.push_back(frame);
        };
        auto end_level = [&]() {
            frames.pop_back();
            returning = true;
        };
        for (;;) {
            if (returning) {
                // The one way out: the top level itself has ended.
                if (frames.empty()) return;
                returning = false;
                Frame& frame = frames.back();
                if (frame.waiting != Kind::not_operand && at >= tokens_.size()) {
                    end_level();
                    continue;
                }
                // The nested level counts as a finished operand, so what follows needs an operator
                // or gets "and".
                frame.pending = PendingOperator::none;
            }
            Frame& frame = frames.back();
            if (at >= tokens_.size()) {
                end_level();
                continue;
            }
            const std::string& token = tokens_[at];
            // Neighbours without an operator are joined by "and": "foo bar" reads as or0:foo
            // and1:bar.
            if (frame.pending == PendingOperator::none) frame.pending = PendingOperator::op_and;
            Item item;
            if (token == "not") {
                ++at;
                item.kind = Kind::not_operand;
                open(item, true);
                continue;
            }
            // A NEAR token gets here only when it did not join two words into a row, and then
            // means "and". Of several operators in a row the last one wins.
            if (token == "and" || token == "or" || fyndo::is_near_token(token)) {
                frame.pending = token == "or" ? PendingOperator::op_or : PendingOperator::op_and;
                ++at;
                continue;
            }
            if (frame.pending == PendingOperator::op_and)
                ++frame.and_count;
            else
                frame.and_count = 0;
            item.op = frame.pending;
            item.and_count = frame.and_count;
            item.first = item.last = at;
            if (!token.empty() && token[0] == '(') {
                ++at;
                item.kind = token == fyndo::WORD_PIECES_OPEN ? Kind::pieces : Kind::group;
                open(item, false);
                continue;
            }
            if (!token.empty() && token[0] == ')') {
                ++at;
                end_level();
                continue;
            }
            if (at + 1 < tokens_.size() && tokens_[at + 1] == "=") {
                at += 2;
                item.kind = Kind::meta;
                open(item, true);
                continue;
            }
            std::size_t chain_end = at;
            // The row grows by two tokens at a time, a NEAR and a word. Three words joined by two
            // NEARs from position 0 give first 0 and last 4.
            if (joinable(at))
                while (chain_end + 2 < tokens_.size() && fyndo::is_near_token(tokens_[chain_end + 1]) &&
                       joinable(chain_end + 2))
                    chain_end += 2;
            item.kind = chain_end > at ? Kind::near : Kind::word;
            item.last = chain_end;
            levels_[frame.level].items.push_back(item);
            at = chain_end + 1;
            if (levels_[frame.level].stop_after_one) {
                end_level();
                continue;
            }
            frame.pending = PendingOperator::none;
        }
    }

    // For the opening token followed by "a and b )" the result is "a b" in double quotes. It is
    // empty when no plain word follows the opening token or no ")" comes after the pieces.
    std::string pieces_phrase(const Item& item) const {
        std::string phrase;
        std::size_t at = item.first + 1;
        for (; at < tokens_.size(); at += 2) {
            const std::string& piece = tokens_[at];
            if (piece.empty() || piece[0] == '(' || piece[0] == ')' || fyndo::is_operator_word(piece) || piece == "=" ||
                fyndo::is_phrase_token(piece) || fyndo::is_near_token(piece))
                break;
            phrase += (phrase.empty() ? "\"" : " ") + piece;
            if (at + 1 >= tokens_.size() || tokens_[at + 1] != "and") break;
        }
        if (phrase.empty() || at + 1 >= tokens_.size() || tokens_[at + 1] != ")") return std::string();
        return phrase + "\"";
    }

    const Level& level(std::size_t n) const { return levels_[n]; }
    const std::string& token(std::size_t at) const { return tokens_[at]; }

private:
    // Tells whether the token can stand in a NEAR row. A word followed by "=" cannot, since it is
    // a meta name. `at` must lie inside the list.
    bool joinable(std::size_t at) const {
        const std::string& t = tokens_[at];
        return !t.empty() && t[0] != '(' && t[0] != ')' && t != "=" && !fyndo::is_operator_word(t) &&
               !fyndo::is_near_token(t) && !fyndo::is_phrase_token(t) &&
               !(at + 1 < tokens_.size() && tokens_[at + 1] == "=");
    }

    // A copy, so token positions in the items stay valid after the caller's list is gone.
    StringList tokens_;
    std::vector<Level> levels_;
};

// The words of the small index that the tests expand wildcards against, in
// the order the file holds them, and those that begin with a prefix.
inline const StringList& wildcard_index_words() {
    static const StringList words = {"ab", "f", "fo", "fob", "foo", "of", "off", "the", "theory", "x", "y"};
    return words;
}
inline StringList wildcard_matches(const std::string& prefix) {
    StringList found;
    // A word shorter than the prefix does not match, and an empty prefix matches every word.
    for (const std::string& word : wildcard_index_words())
        if (word.compare(0, prefix.size(), prefix) == 0) found.push_back(word);
    return found;
}

// A reading's items as text: op and and-count, then the word or the level
// in brackets; a pieces item with the phrase its pieces make.  For a
// fyndo::QueryReading (text: QueryReading::text) and a Reading (text:
// Reading::token) alike.
template <typename Reading, typename Text>
std::string describe_reading(const Reading& reading, const Text& text, std::size_t level = 0) {
    std::string out;
    for (const auto& item : reading.level(level).items) {
        if (!out.empty()) out += ' ';
        using Kind = typename std::decay_t<decltype(item)>::Kind;
        if (item.kind != Kind::not_operand)
            out += std::string(item.op == fyndo::PendingOperator::op_or ? "or" : "and") +
                   std::to_string(item.and_count) + ":";
        switch (item.kind) {
        case Kind::word: out += text(item.first); break;
        case Kind::near: out += "near(" + text(item.first) + ".." + text(item.last) + ")"; break;
        case Kind::not_operand: out += "not[" + describe_reading(reading, text, item.level) + "]"; break;
        case Kind::group: out += "[" + describe_reading(reading, text, item.level) + "]"; break;
        case Kind::pieces:
            out += "pieces" + reading.pieces_phrase(item) + "[" + describe_reading(reading, text, item.level) + "]";
            break;
        case Kind::meta: out += text(item.first) + "=[" + describe_reading(reading, text, item.level) + "]"; break;
        }
    }
    return out;
}
// Both overloads use the same format, so the two readings of a query can be compared as plain
// strings.
inline std::string describe(const fyndo::QueryReading& reading) {
    return describe_reading(reading, [&reading](std::size_t at) { return reading.text(at); });
}
inline std::string describe(const Reading& reading) {
    return describe_reading(reading, [&reading](std::size_t at) { return reading.token(at); });
}

}  // namespace token_rules
}  // namespace fyndo_test
