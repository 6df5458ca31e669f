// search/query.cpp — tokenizing, grouping and wildcard expansion of queries.
#include "search/query.h"

#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_reader.h"
#include "support/entities.h"
#include "support/unicode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {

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

StringList fold_tokens_utf8(const StringList& tokens, bool strip_accents) {
    StringList folded;
    folded.reserve(tokens.size());
    for (const std::string& token : tokens) {
        if (token == "(" || token == ")" || token == "=") {
            folded.push_back(token);
            continue;
        }
        std::string word = decode_references_utf8(repair_utf8(token));
        fold_word_utf8(word, strip_accents);
        folded.push_back(std::move(word));
    }
    return folded;
}

bool is_near_token(std::string_view token) {
    if (token.compare(0, 4, "NEAR") != 0) return false;
    if (token.size() == 4) return true;
    if (token.size() < 6 || token.size() > 9 || token[4] != '/') return false;
    for (std::size_t i = 5; i < token.size(); ++i)
        if (!is_digit(static_cast<unsigned char>(token[i]))) return false;
    return true;
}

int near_distance(std::string_view token) {
    if (token.size() <= 5) return NEAR_DISTANCE;
    return std::max(1, std::atoi(std::string(token.substr(5)).c_str()));
}

bool is_operator_word(const std::string& token) { return token == "and" || token == "or" || token == "not"; }

StringList group_query(const StringList& tokens) {
    StringList grouped;
    bool in_not = false, in_meta = false;
    int not_depth = 0, meta_depth = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        int step = token.empty() ? 0 : token[0] == '(' ? 1 : token[0] == ')' ? -1 : 0;
        if (step != 0) {
            if (in_not)
                not_depth += step;
            else if (in_meta)
                meta_depth += step;
        }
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
            // The not test comes first: a token that closes a not operand
            // leaves an open meta group open.
            if (in_not && not_depth == 0)
                in_not = false;
            else
                in_meta = false;
            grouped.push_back(token);
            grouped.emplace_back(")");
            continue;
        }
        grouped.push_back(token);
        if (token == "=") {
            in_meta = true;
            grouped.emplace_back("(");
        }
    }
    return grouped;
}

std::string Evaluator::next_prefix_match(const std::string& prefix, bool continuing) {
    IndexFile& file = file_;
    if (!continuing) {
        prefix_resume_position_ = -1;
        long group_start = word_start(prefix);
        if (group_start == 0) return NOT_A_WORD;
        prefix_resume_position_ = group_start;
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

StringList Evaluator::expand_wildcards(const StringList& tokens) {
    StringList expanded;
    for (const std::string& token : tokens) {
        std::size_t star = token.find('*');
        if (star == 0 || star == std::string::npos || is_phrase_token(token)) {
            expanded.push_back(token);
            continue;
        }
        std::string prefix = token.substr(0, star);
        int matches = 0;
        for (std::string match = next_prefix_match(prefix, false); match != NOT_A_WORD;
             match = next_prefix_match(prefix, true)) {
            expanded.emplace_back(matches++ == 0 ? "(" : "or");
            expanded.push_back(std::move(match));
        }
        expanded.emplace_back(matches > 0 ? ")" : NOT_A_WORD);
    }
    return expanded;
}

}  // namespace fyndo
