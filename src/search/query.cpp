// search/query.cpp — tokenizing, grouping and wildcard expansion of queries.
#include "search/query.h"

#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_reader.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/text_words.h"
#include "vocabulary/word_finish.h"
#include "support/entities.h"
#include "support/unicode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {

// Turns a query text into the flat token list that evaluation reads. The text is cut into words
// and the marks "(", ")" and "=", the words are folded again for UTF-8 indexes, and operands of
// "not" and "=" get parentheses around them; words with a "*" are replaced by matching words of
// one index file. Each stage returns a new list and leaves its input usable. The wildcard stage
// alone keeps state, a resume position held in the Evaluator between calls.
void end_word(std::string& word, bool& collecting, StringList& tokens, int max_word_limit) {
    if (!collecting) return;
    std::string converted = convert_entities(word, max_word_limit);
    // A reference that converts to a 0 byte ends the word there.
    converted.resize(until_zero(converted).size());
    tokens.push_back(std::move(converted));
    word.clear();
    collecting = false;
}

}  // namespace

StringList tokenize_query(const std::string& text, int max_word_limit) {
    StringList tokens;
    std::string word;
    bool collecting = false;
    std::size_t word_from = 0;  // where the word being collected began in the text
    // A word typed as NEAR or NEAR/n (capitals) is the nearness operator.
    auto end_query_word = [&](std::size_t end) {
        if (collecting && is_near_token(text.substr(word_from, end - word_from))) {
            tokens.push_back(text.substr(word_from, end - word_from));
            word.clear();
            collecting = false;
            return;
        }
        end_word(word, collecting, tokens, max_word_limit);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\0') break;
        if (c == '"') {
            // A phrase: its words up to the closing double quote (or the
            // end), each read as a word of the query, in one token.
            end_query_word(i);
            StringList words;
            std::size_t j = i + 1;
            for (; j < text.size() && text[j] != '"' && text[j] != '\n' && text[j] != '\0'; ++j) {
                const unsigned char d = static_cast<unsigned char>(text[j]);
                if (d == '(' || d == ')' || d == '=' || is_space(d)) {
                    end_word(word, collecting, words, max_word_limit);
                } else {
                    word.push_back(static_cast<char>(fold_lower(d)));
                    collecting = true;
                }
            }
            end_word(word, collecting, words, max_word_limit);
            i = j < text.size() && text[j] == '"' ? j : j - 1;
            if (!words.empty()) {
                std::string phrase = "\"";
                for (std::size_t k = 0; k < words.size(); ++k) phrase += (k ? " " : "") + words[k];
                tokens.push_back(phrase + "\"");
            }
            continue;
        }
        if (c == '=') {
            if (collecting && i > 0 && text[i - 1] == '\\') {
                word.back() = '=';
                continue;
            }
            end_query_word(i);
            tokens.emplace_back("=");
        } else if (c == '(' || c == ')' || is_space(c)) {
            end_query_word(i);
            if (c == '(') tokens.emplace_back("(");
            if (c == ')') tokens.emplace_back(")");
        } else {
            if (!collecting) word_from = i;
            word.push_back(static_cast<char>(fold_lower(c)));
            collecting = true;
        }
    }
    std::size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\0') ++end;
    end_query_word(end);
    return tokens;
}

namespace {

// What a query word's bytes take after they are gathered: a document word's
// steps without the entity conversion (the tokenizer has converted the
// references) and without the stemmer (the evaluator stems).  The word
// limits and Begin/End rules refuse a piece as they refuse a document word;
// stop words are left to the search, which says when they empty the query.
inline constexpr WordRecipe<WordStep::FoldCase, WordStep::StripIgnoredLast, WordStep::StripIgnoredFirst,
                            WordStep::Accept>
    QUERY_WORD{};
// The piece a wildcard's star ends goes on in the index's words: its end is
// neither stripped nor tested, and it is not stemmed, so its accents come
// off here when the file's stemmer would have taken them.
inline constexpr WordRecipe<WordStep::FoldCase, WordStep::StripIgnoredFirst, WordStep::StripAccents> QUERY_PREFIX{};

// Reads query words by one index file's word settings.
class QueryWordReader {
public:
    explicit QueryWordReader(const Settings& settings)
        : settings_(settings), finisher_(settings, no_stop_words_),
          utf8_(settings.document_encoding == DocumentEncoding::Utf8),
          strip_accents_(settings.ignore_accents && settings.stemming_language.empty()) {}

    // The word as the search reads it when it is kept whole.
    std::string whole(const std::string& token) const {
        if (!utf8_) return token;
        std::string word = decode_references_utf8(repair_utf8(token));
        fold_word_utf8(word, strip_accents_);
        return word;
    }

    // The word as the search looked it up before query words were read as
    // documents' words: folded by the file's mode, accents off whenever the
    // file ignores them.
    std::string typed(const std::string& token) const {
        if (!utf8_) return token;
        std::string word = decode_references_utf8(repair_utf8(token));
        fold_word_utf8(word, settings_.ignore_accents);
        return word;
    }

    // Whether nothing in text cuts it: every byte a word character (in
    // UTF-8, every byte past ASCII taken for one).
    bool uncut(std::string_view text) const {
        for (const char c : text)
            if (!(utf8_ && static_cast<unsigned char>(c) >= 0x80) &&
                !is_word_char(static_cast<unsigned char>(c), settings_.word_characters))
                return false;
        return true;
    }

    // The words of text; with prefix, the last one keeps a star when text
    // ends inside it.
    StringList pieces(const std::string& text, bool prefix) {
        std::string ended = text + ' ';  // the space ends the last word
        StringList read;
        bool text_ends_in_word = false;
        walk_text_words(ended, 0, settings_, word_, [&](std::string& word, std::size_t end) {
            read.push_back(word);
            text_ends_in_word = end + 1 == ended.size();
            return true;
        });
        StringList found;
        for (std::size_t k = 0; k < read.size(); ++k) {
            std::string& word = read[k];
            if (prefix && text_ends_in_word && k + 1 == read.size()) {
                if (finisher_.finish(word, QUERY_PREFIX) && !word.empty()) found.push_back(word + '*');
            } else if (finisher_.finish(word, QUERY_WORD) && !is_operator_word(word)) {
                found.push_back(word);
            }
        }
        return found;
    }

    // The words of a phrase's text, each in its place: a word the document
    // reader reads but does not keep (too short, too long) is an empty
    // word, since documents count it too.
    StringList phrase_pieces(const std::string& text) {
        StringList found;
        std::string ended = text + ' ';
        walk_text_words(ended, 0, settings_, word_, [&](std::string& word, std::size_t) {
            found.push_back(finisher_.finish(word, QUERY_WORD) && !is_operator_word(word) ? word : std::string());
            return true;
        });
        return found;
    }

private:
    const Settings& settings_;
    const StopWords no_stop_words_;
    WordFinisher finisher_;
    const bool utf8_;
    // IgnoreAccents, when no StemmingLanguage stemmer takes the accents off
    // after it has seen them (as the finisher does).
    const bool strip_accents_;
    std::string word_;
};

}  // namespace

QueryTree parse_query(const std::string& text, int max_word_limit) {
    return QueryTree(tokenize_query(text, max_word_limit));
}

QueryTree read_query_words(const QueryTree& tree, const Settings& word_settings, const HeldWord& held) {
    using Kind = QueryTree::Kind;
    QueryWordReader reader(word_settings);
    // Whether the file holds the token, as the search looked it up before,
    // as one word (a wildcard: a word that begins with its text; a phrase
    // has none).
    auto held_whole = [&held, &reader](const std::string& token, bool wildcard = true) {
        if (!held || token.empty()) return false;
        const std::string word = reader.typed(token);
        const std::size_t star = wildcard ? word.find('*') : std::string::npos;
        if (star == std::string::npos) return held(word, false);
        return star > 0 && held(word.substr(0, star), true);
    };
    // Whether the reader read a word that nothing in it cuts as one other
    // word (its ends taken off) and the file holds that (a wildcard's: a
    // word that begins with it).  Such a word is not kept whole: a file made
    // with the search's settings can hold it as typed too (the words of
    // comments keep their ends, and a stem may end so), and its reading of
    // the word is the answer there.
    auto held_piece = [&held, &reader](const std::string& text, const StringList& pieces) {
        if (!held || pieces.size() != 1 || pieces[0].empty() || !reader.uncut(text)) return false;
        const std::string& piece = pieces[0];
        if (piece.back() != '*') return held(piece, false);
        return piece.size() > 1 && held(piece.substr(0, piece.size() - 1), true);
    };
    QueryTree::Builder read;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const QueryTree::Node& node = tree[i];
        const std::string& token = node.text;
        if (node.kind == Kind::pieces && held_whole(node.typed)) {
            // The pieces a previous file read: this file holds the word whole.
            read.add(reader.typed(node.typed));
            i = node.end;
            continue;
        }
        if ((node.kind != Kind::word && node.kind != Kind::phrase) || token.empty() || token[0] == '*' ||
            tree.names_meta(i)) {
            read.add(node);
            continue;
        }
        if (node.kind == Kind::phrase) {
            // Each word of a phrase read as a document's words: the pieces
            // of a word stand next to each other in it.
            StringList words;
            for (const std::string& word : phrase_words(token)) {
                StringList pieces = word.empty() ? StringList{""} : reader.phrase_pieces(word);
                // (An operator word stays out of it, as in documents.)
                if (!word.empty() && !is_operator_word(word) && !(pieces.size() == 1 && pieces[0] == reader.whole(word)) &&
                    !held_piece(word, pieces) && held_whole(word, false))
                    pieces = StringList{reader.typed(word)};
                for (std::string& piece : pieces) words.push_back(std::move(piece));
            }
            while (!words.empty() && words.back().empty()) words.pop_back();
            std::size_t first = 0;
            while (first < words.size() && words[first].empty()) ++first;
            if (first == words.size()) continue;
            // A phrase of one word is that word.
            if (first + 1 == words.size()) {
                read.add(words[first]);
                continue;
            }
            std::string phrase = "\"";
            for (std::size_t k = first; k < words.size(); ++k) phrase += (k > first ? " " : "") + words[k];
            read.add(phrase + "\"");
            continue;
        }
        const std::string whole = reader.whole(token);
        const std::size_t star = token.find('*');
        const bool prefix = star != std::string::npos;
        const StringList pieces = reader.pieces(prefix ? token.substr(0, star) : token, prefix);
        // A whole wildcard keeps what follows its star, as it did.
        const std::string as_piece = prefix ? whole.substr(0, whole.find('*') + 1) : whole;
        if (pieces.empty() || (pieces.size() == 1 && pieces[0] == as_piece)) {
            read.add(whole);
        } else if (!held_piece(prefix ? token.substr(0, star) : token, pieces) && held_whole(token)) {
            read.add(reader.typed(token));
        } else if (pieces.size() == 1) {
            read.add(pieces[0]);
        } else {
            read.add_pieces(token);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (k > 0) read.add("and");
                read.add(pieces[k]);
            }
            read.add(")");
        }
    }
    return read.take();
}

QueryTree group_query(const QueryTree& tree) {
    using Kind = QueryTree::Kind;
    QueryTree::Builder grouped;
    bool in_not = false, in_meta = false;
    int not_depth = 0, meta_depth = 0;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const QueryTree::Node& node = tree[i];
        const int step = QueryTree::opens_group(node.kind) ? 1 : QueryTree::ends_level(node) ? -1 : 0;
        if (step != 0) {
            if (in_not)
                not_depth += step;
            else if (in_meta)
                meta_depth += step;
        }
        if (tree.names_meta(i)) {
            in_meta = true;
            grouped.add("(");
            grouped.add(node);
            grouped.add("=");
            ++i;
            continue;
        }
        if (node.kind == Kind::op_not) {
            in_not = true;
            grouped.add("(");
        } else if ((in_not && not_depth == 0) || (in_meta && meta_depth == 0)) {
            // The not test comes first: a node that closes a not operand
            // leaves an open meta group open.
            if (in_not && not_depth == 0)
                in_not = false;
            else
                in_meta = false;
            grouped.add(node);
            grouped.add(")");
            continue;
        }
        grouped.add(node);
        if (node.kind == Kind::equals) {
            in_meta = true;
            grouped.add("(");
        }
    }
    return grouped.take();
}

namespace {

// Marks the nodes that stop-word removal takes out (remove_stop_words).
// Levels are read with a frame each, so that the depth of the query costs
// heap, not stack.
class StopWordRemoval {
public:
    StopWordRemoval(const QueryTree& tree, const StopWords& stop_words)
        : tree_(tree), stop_words_(stop_words), dropped_(tree.size(), false) {
        while (at_ < tree_.size()) {
            // A ")" that closes no group ends a level of the top; the next
            // one begins after it.
            read_top_level();
            if (at_ < tree_.size()) ++at_;
        }
    }
    bool dropped(std::size_t i) const { return dropped_[i]; }

private:
    struct Span {
        std::size_t start = 0, end = 0;
    };
    // One level being read: the operands of a group, or of the top up to a
    // ")" that closes no group.
    struct Level {
        std::size_t start = 0;
        std::size_t operand_start = 0;  // of the group this level is the operand of
        Span operators;                 // the operators since the last operand
        bool kept_one = false, emptied_one = false, take_next_operators = false;
    };

    void mark(std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) dropped_[i] = true;
    }
    void mark(const Span& span) { mark(span.start, span.end); }
    bool operand_follows() const {
        return at_ < tree_.size() && !QueryTree::binary_operator(tree_[at_].kind) &&
               tree_[at_].kind != QueryTree::Kind::close;
    }

    void read_top_level() {
        std::vector<Level> levels(1);
        levels.back().start = levels.back().operators.start = levels.back().operators.end = at_;
        for (;;) {
            Level& level = levels.back();
            if (at_ < tree_.size() && tree_[at_].kind != QueryTree::Kind::close) {
                if (QueryTree::binary_operator(tree_[at_].kind)) {
                    level.operators.end = ++at_;
                    continue;
                }
                if (level.take_next_operators) mark(level.operators);
                level.take_next_operators = false;
                // An operand: "not" and name "=" take the operand after them.
                const std::size_t operand_start = at_;
                bool emptied = false, opened = false;
                for (;;) {
                    const QueryTree::Node& node = tree_[at_];
                    const bool group = QueryTree::opens_group(node.kind);
                    if (node.kind == QueryTree::Kind::op_not || (!group && tree_.names_meta(at_))) {
                        at_ += node.kind == QueryTree::Kind::op_not ? 1 : 2;
                        if (operand_follows()) continue;
                        break;
                    }
                    ++at_;
                    if (group) {
                        Level inner;
                        inner.start = inner.operators.start = inner.operators.end = at_;
                        inner.operand_start = operand_start;
                        levels.push_back(inner);  // `level` is not used again below
                        opened = true;
                    } else {
                        emptied = stop_words_.contains(node.text);
                    }
                    break;
                }
                if (!opened) end_operand(levels.back(), operand_start, emptied);
                continue;
            }
            // The level ends: emptied when it had operands and kept none.
            const bool emptied = !level.kept_one && level.emptied_one;
            if (emptied) mark(level.start, at_);
            if (levels.size() == 1) return;
            const std::size_t operand_start = level.operand_start;
            levels.pop_back();
            if (at_ < tree_.size()) ++at_;  // the group's ")"
            end_operand(levels.back(), operand_start, emptied);
        }
    }

    void end_operand(Level& level, std::size_t operand_start, bool emptied) {
        if (emptied) {
            level.emptied_one = true;
            mark(operand_start, at_);
            if (level.kept_one)
                mark(level.operators);
            else
                level.take_next_operators = true;
        } else {
            level.kept_one = true;
        }
        level.operators.start = level.operators.end = at_;
    }

    const QueryTree& tree_;
    const StopWords& stop_words_;
    std::vector<bool> dropped_;
    std::size_t at_ = 0;
};

}  // namespace

QueryTree remove_stop_words(const QueryTree& tree, const StopWords& stop_words) {
    const StopWordRemoval removal(tree, stop_words);
    QueryTree::Builder kept;
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (!removal.dropped(i)) kept.add(tree[i]);
    return kept.take();
}

std::string Evaluator::next_prefix_match(const std::string& prefix, bool continuing) {
    IndexFile& file = file_;
    if (!continuing) {
        prefix_resume_position_ = -1;
        long group_start = word_start(prefix);
        if (group_start == 0) return NOT_A_WORD;
        prefix_resume_position_ = reader_.scan_start(prefix, group_start);
    }
    if (prefix_resume_position_ < 0) return NOT_A_WORD;
    long end = reader_.word_section_end();
    file.seek(prefix_resume_position_);
    prefix_resume_position_ = -1;
    std::string word;
    while (file.tell() < end) {
        long entry = file.tell();
        if (!read_entry_word(file, end, word)) return NOT_A_WORD;
        file.skip_past(0);
        if (word.empty() || word[0] != prefix[0]) return NOT_A_WORD;
        if (word.compare(0, prefix.size(), prefix) == 0) {
            prefix_resume_position_ = file.tell();
            scan_.note(word, entry);
            return word;
        }
        // Words of a group stand in byte order: past the prefix, none follows.
        if (std::memcmp(word.data(), prefix.data(), std::min(word.size(), prefix.size())) > 0) return NOT_A_WORD;
    }
    return NOT_A_WORD;
}

QueryTree Evaluator::expand_wildcards(const QueryTree& tree) {
    QueryTree::Builder expanded;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const QueryTree::Node& node = tree[i];
        const std::size_t star = node.text.find('*');
        if (star == 0 || star == std::string::npos || node.kind == QueryTree::Kind::phrase) {
            expanded.add(node);
            continue;
        }
        const std::string prefix = node.text.substr(0, star);
        int matches = 0;
        for (std::string match = next_prefix_match(prefix, false); match != NOT_A_WORD;
             match = next_prefix_match(prefix, true)) {
            expanded.add(matches++ == 0 ? "(" : "or");
            expanded.add(std::move(match));
        }
        expanded.add(matches > 0 ? ")" : NOT_A_WORD);
    }
    return expanded.take();
}

}  // namespace fyndo
