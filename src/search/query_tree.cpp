// search/query_tree.cpp — the query tree: its nodes, and its reading as the
// evaluation reads it.
#include "search/query_tree.h"

#include "support/support.h"

#include <algorithm>
#include <cstdlib>

namespace fyndo {

// Sorts a flat list of tokens into nodes, marks where each group ends, then reads the nodes into
// numbered levels of operands. The token tests feed kind_of, which Builder::add calls as each
// token arrives; Builder::take settles the groups still open. The QueryReading constructor then
// walks the finished nodes once, from first to last, and fills levels_, where an item refers to
// its nested level by index. words and pieces_phrase work from that result and the nodes, so they
// need no parsing of their own.
bool is_near_token(std::string_view token) {
    if (token.compare(0, 4, "NEAR") != 0) return false;
    if (token.size() == 4) return true;
    if (token.size() < 6 || token.size() > 9 || token[4] != '/') return false;
    // The size limits leave one to four digits after the slash: "NEAR/25" passes, "NEAR/" and
    // "NEAR/12345" do not.
    for (std::size_t i = 5; i < token.size(); ++i)
        if (!is_digit(static_cast<unsigned char>(token[i]))) return false;
    return true;
}

int near_distance(std::string_view token) {
    if (token.size() <= 5) return NEAR_DISTANCE;
    // A distance of 0 is raised to 1. Tokens that passed is_near_token have at most four digits
    // here, so atoi stays within the range of int.
    return std::max(1, std::atoi(std::string(token.substr(5)).c_str()));
}

bool is_operator_word(const std::string& token) { return token == "and" || token == "or" || token == "not"; }

// Two characters are required so that phrase_words cannot take a lone opening quote for the
// closing one as well.
bool is_phrase_token(const std::string& token) { return token.size() >= 2 && token[0] == '"'; }

StringList phrase_words(const std::string& token) {
    StringList words;
    if (!is_phrase_token(token)) return words;
    const std::size_t end = token.back() == '"' ? token.size() - 1 : token.size();
    std::string word;
    for (std::size_t i = 1; i < end; ++i) {
        // Every space ends a word, so two spaces in a row give an empty word between them, and a
        // token of just two quotes gives one empty word.
        if (token[i] == ' ') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(token[i]);
        }
    }
    words.push_back(word);
    return words;
}

namespace {

QueryTree::Kind kind_of(const std::string& token) {
    using Kind = QueryTree::Kind;
    // The first byte alone decides for "(", while ")" must be the whole token: ")x" falls through
    // to a word, which ends_level then looks at separately.
    if (!token.empty() && token[0] == '(') return token == WORD_PIECES_OPEN ? Kind::pieces : Kind::group;
    if (token == ")") return Kind::close;
    if (token == "and") return Kind::op_and;
    if (token == "or") return Kind::op_or;
    if (token == "not") return Kind::op_not;
    if (token == "=") return Kind::equals;
    if (is_near_token(token)) return Kind::near;
    if (is_phrase_token(token)) return Kind::phrase;
    return Kind::word;
}

}  // namespace

void QueryTree::Builder::add(std::string token) {
    Node node;
    node.kind = kind_of(token);
    node.text = std::move(token);
    if (node.kind == Kind::close && !open_.empty()) {
        // The ")" is not appended yet, so the size is the place it is about to take. For "(" "a"
        // ")" the group at 0 gets end 2. A ")" with no group open is simply appended.
        nodes_[open_.back()].end = nodes_.size();
        open_.pop_back();
    } else if (opens_group(node.kind)) {
        open_.push_back(nodes_.size());
    }
    nodes_.push_back(std::move(node));
}

QueryTree QueryTree::Builder::take() {
    // Groups that were never closed end at the size of the tree, one past the last node. The
    // builder is left empty and can start another tree.
    for (std::size_t open : open_) nodes_[open].end = nodes_.size();
    open_.clear();
    QueryTree tree;
    tree.nodes_ = std::move(nodes_);
    nodes_.clear();
    return tree;
}

QueryTree::QueryTree(const StringList& tokens) {
    Builder builder;
    for (const std::string& token : tokens) builder.add(token);
    *this = builder.take();
}

StringList QueryTree::tokens() const {
    StringList tokens;
    tokens.reserve(nodes_.size());
    for (const Node& node : nodes_) tokens.push_back(node.text);
    return tokens;
}

StringList QueryTree::shown_tokens() const {
    StringList shown = tokens();
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].kind == Kind::pieces) shown[i] = "(";
    return shown;
}

bool QueryTree::holds(Kind kind) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [kind](const Node& node) { return node.kind == kind; });
}

QueryReading::QueryReading(QueryTree tree) : tree_(std::move(tree)) {
    using Kind = Item::Kind;
    using NodeKind = QueryTree::Kind;
    const QueryTree& nodes = tree_;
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
        // The level number is taken before the level is added, and levels are reached by index
        // because growing levels_ moves them. Pushing the frame likewise invalidates references
        // into frames, so the loop must continue straight after calling this.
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
            // When the nodes run out inside a nested level, the levels around it are closed one
            // after another until no frame is left, which is the way out of the loop.
            if (frame.waiting != Kind::not_operand && at >= nodes.size()) {
                end_level();
                continue;
            }
            frame.pending = PendingOperator::none;
        }
        Frame& frame = frames.back();
        if (at >= nodes.size()) {
            end_level();
            continue;
        }
        const QueryTree::Node& node = nodes[at];
        // Two operands side by side join as "and". A new frame starts with op_or instead, so the
        // first operand of a level never gets this default.
        if (frame.pending == PendingOperator::none) frame.pending = PendingOperator::op_and;
        Item item;
        if (node.kind == NodeKind::op_not) {
            ++at;
            item.kind = Kind::not_operand;
            open(item, true);
            continue;
        }
        if (QueryTree::binary_operator(node.kind) || node.kind == NodeKind::near) {
            // A NEAR that joins no two words joins as "and".
            frame.pending = node.kind == NodeKind::op_or ? PendingOperator::op_or : PendingOperator::op_and;
            ++at;
            continue;
        }
        // Counts the "and" joins in a row: in "a b c or d" the operands get 0, 1, 2 and 0.
        if (frame.pending == PendingOperator::op_and)
            ++frame.and_count;
        else
            frame.and_count = 0;
        item.op = frame.pending;
        item.and_count = frame.and_count;
        item.first = item.last = at;
        if (QueryTree::opens_group(node.kind)) {
            ++at;
            item.kind = node.kind == NodeKind::pieces ? Kind::pieces : Kind::group;
            open(item, false);
            continue;
        }
        if (QueryTree::ends_level(node)) {
            // This ends the innermost level being read, whichever that is. In "( not ) b" the ")"
            // ends the level of the "not", and b is read inside the group.
            ++at;
            end_level();
            continue;
        }
        if (nodes.names_meta(at)) {
            at += 2;
            item.kind = Kind::meta;
            open(item, true);
            continue;
        }
        std::size_t chain_end = at;
        auto joinable = [&nodes](std::size_t k) { return QueryTree::plain_word(nodes[k]) && !nodes.names_meta(k); };
        // A name before "=" cannot join a row, nor can a phrase. "a NEAR b NEAR/3 c" at nodes 0 to
        // 4 gives one item with first 0 and last 4, and reading resumes at 5.
        if (joinable(at))
            while (chain_end + 2 < nodes.size() && nodes[chain_end + 1].kind == NodeKind::near && joinable(chain_end + 2))
                chain_end += 2;
        item.kind = chain_end > at ? Kind::near : Kind::word;
        item.last = chain_end;
        levels_[frame.level].items.push_back(item);
        at = chain_end + 1;
        // Tested only after a word or a NEAR row, so a group does not end the level: in "not ( a )
        // b" b belongs to the "not" too.
        if (levels_[frame.level].stop_after_one) {
            end_level();
            continue;
        }
        frame.pending = PendingOperator::none;
    }
}

std::string QueryReading::pieces_phrase(const Item& item) const {
    // Plain words joined by "and", then the ")" that closes the group.
    const QueryTree& nodes = tree_;
    std::string phrase;
    std::size_t at = item.first + 1;
    for (; at < nodes.size(); at += 2) {
        if (!QueryTree::plain_word(nodes[at])) break;
        phrase += (phrase.empty() ? "\"" : " ") + nodes[at].text;
        if (at + 1 >= nodes.size() || nodes[at + 1].kind != QueryTree::Kind::op_and) break;
    }
    // The row must run right up to its ")": "(pieces" "utf" "and" "8" ")" gives "\"utf 8\"", while
    // an "or" after "utf" gives an empty string.
    if (phrase.empty() || at + 1 >= nodes.size() || nodes[at + 1].kind != QueryTree::Kind::close) return std::string();
    return phrase + "\"";
}

StringList QueryReading::words(bool positive_only) const {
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
        // Copied out because pushing a step below may move the vector that step refers into.
        const bool negated = step.negated;
        switch (item.kind) {
        case Item::Kind::word:
            if (!(positive_only && negated)) found.push_back(text(item.first));
            break;
        case Item::Kind::near:
            if (!(positive_only && negated))
                for (std::size_t k = item.first; k <= item.last; k += 2) found.push_back(text(k));
            break;
        case Item::Kind::not_operand:
            // Everything beneath a "not" counts as negated, including what stands under a second
            // "not"; the flag is never turned back.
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
