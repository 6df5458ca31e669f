// search/query_tree.cpp — reading a prepared token list into levels and items.
#include "search/query_tree.h"

#include "search/evaluate.h"
#include "search/query.h"

namespace fyndo {

namespace {

// A token that may stand in a row of words joined by NEAR.
bool joinable(const StringList& tokens, std::size_t at) {
    const std::string& t = tokens[at];
    return !t.empty() && t[0] != '(' && t[0] != ')' && t != "=" && !is_operator_word(t) && !is_near_token(t) &&
           !is_phrase_token(t) && !(at + 1 < tokens.size() && tokens[at + 1] == "=");
}

}  // namespace

QueryTree::QueryTree(const StringList& tokens) : tokens_(tokens) {
    using Kind = Item::Kind;
    // One frame per level being read; a nested level is a new frame, so that
    // the depth of the query costs heap, not stack.
    struct Frame {
        std::size_t level = 0;
        PendingOperator pending = PendingOperator::op_or;
        int and_count = 0;
        Kind waiting = Kind::word;  // the item whose level is being read
    };
    levels_.emplace_back();
    std::vector<Frame> frames(1);
    std::size_t at = 0;
    bool returning = false;
    auto open = [&](Item item, bool stop_after_one) {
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
            if (frames.empty()) return;
            returning = false;
            Frame& frame = frames.back();
            if (frame.waiting != Kind::not_operand && at >= tokens_.size()) {
                end_level();
                continue;
            }
            frame.pending = PendingOperator::none;
        }
        Frame& frame = frames.back();
        if (at >= tokens_.size()) {
            end_level();
            continue;
        }
        const std::string& token = tokens_[at];
        if (frame.pending == PendingOperator::none) frame.pending = PendingOperator::op_and;
        Item item;
        if (token == "not") {
            ++at;
            item.kind = Kind::not_operand;
            open(item, true);
            continue;
        }
        if (token == "and" || token == "or" || is_near_token(token)) {
            // A NEAR that joins no two words joins as "and".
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
            item.kind = token == WORD_PIECES_OPEN ? Kind::pieces : Kind::group;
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
        if (joinable(tokens_, at))
            while (chain_end + 2 < tokens_.size() && is_near_token(tokens_[chain_end + 1]) &&
                   joinable(tokens_, chain_end + 2))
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

std::string QueryTree::pieces_phrase(const Item& item) const {
    // Plain words joined by "and", then the ")" that closes the group.
    std::string phrase;
    std::size_t at = item.first + 1;
    for (; at < tokens_.size(); at += 2) {
        const std::string& piece = tokens_[at];
        if (piece.empty() || piece[0] == '(' || piece[0] == ')' || is_operator_word(piece) || piece == "=" ||
            is_phrase_token(piece) || is_near_token(piece))
            break;
        phrase += (phrase.empty() ? "\"" : " ") + piece;
        if (at + 1 >= tokens_.size() || tokens_[at + 1] != "and") break;
    }
    if (phrase.empty() || at + 1 >= tokens_.size() || tokens_[at + 1] != ")") return std::string();
    return phrase + "\"";
}

StringList QueryTree::words(bool positive_only) const {
    StringList found;
    struct Step {
        std::size_t level, next;
        bool negated;
    };
    std::vector<Step> steps{{ROOT, 0, false}};
    while (!steps.empty()) {
        Step& step = steps.back();
        const Level& at = levels_[step.level];
        if (step.next >= at.items.size()) {
            steps.pop_back();
            continue;
        }
        const Item& item = at.items[step.next++];
        const bool negated = step.negated;
        switch (item.kind) {
        case Item::Kind::word:
            if (!(positive_only && negated)) found.push_back(tokens_[item.first]);
            break;
        case Item::Kind::near:
            if (!(positive_only && negated))
                for (std::size_t k = item.first; k <= item.last; k += 2) found.push_back(tokens_[k]);
            break;
        case Item::Kind::not_operand:
            steps.push_back({item.level, 0, true});
            break;
        default:
            steps.push_back({item.level, 0, negated});
            break;
        }
    }
    return found;
}

}  // namespace fyndo
