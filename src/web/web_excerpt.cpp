// web/web_excerpt.cpp — excerpts around the best passage, the query words
// marked.
#include "web/web_excerpt.h"

#include "search/evaluate.h"
#include "search/query.h"
#include "search/query_tree.h"

#include "web/web_text.h"

#include <algorithm>
#include <cstring>

namespace fyndo {

namespace {

// How a document word is finished to be compared with the query words:
// the document recipe without its acceptance test (a word too short or a
// stop word still matches nothing, since no query word is one).
inline constexpr WordRecipe<WordStep::FoldCase, WordStep::StripIgnoredLast, WordStep::StripIgnoredFirst,
                            WordStep::Stem>
    EXCERPT_WORD{};
// A wildcard's beginning: folded only.
inline constexpr WordRecipe<WordStep::FoldCase> FOLDED_WORD{};

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// The position of the first byte of the UTF-8 character that holds `at`.
std::size_t character_start(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// Whether bytes at `at` begin with the tag name (folded), ended by a byte
// that is not a word byte.
bool tag_name_at(std::string_view bytes, std::size_t at, std::string_view name) {
    if (at > bytes.size() || bytes.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (folded(bytes[at + i]) != name[i]) return false;
    const std::size_t after = at + name.size();
    return after >= bytes.size() || !ascii_word_byte(static_cast<unsigned char>(bytes[after]));
}

// The position after the element's closing tag ("</name ...>"), or the end.
std::size_t after_closing(std::string_view bytes, std::size_t from, std::string_view name) {
    std::size_t at = from;
    for (;;) {
        const void* found = std::memchr(bytes.data() + at, '<', bytes.size() - at);
        if (!found) return bytes.size();
        at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        if (at + 1 < bytes.size() && bytes[at + 1] == '/' && tag_name_at(bytes, at + 2, name)) {
            const std::size_t gt = bytes.find('>', at);
            return gt == std::string_view::npos ? bytes.size() : gt + 1;
        }
        ++at;
    }
}

struct Match {
    std::size_t begin, end;
    int word;
};

}  // namespace

StringList excerpt_words(const std::string& understood_query) {
    // The query as the search read it, walked as the evaluation walks it:
    // its words and the words of its phrases and NEAR rows.
    const QueryTree tree(tokenize_query(understood_query, MAX_WORD_LENGTH));
    StringList words;
    for (const std::string& word : tree.words(false)) {
        if (!is_phrase_token(word)) {
            words.push_back(word);
            continue;
        }
        for (const std::string& piece : phrase_words(word))
            if (!piece.empty()) words.push_back(piece);
    }
    return words;
}

std::string document_text(std::string_view bytes) {
    // Tags out, each a space; the title, comments, scripts and styles out
    // whole.  Runs of text are copied at once.
    std::string raw;
    raw.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const void* found = std::memchr(bytes.data() + at, '<', bytes.size() - at);
        const std::size_t lt = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                                     : bytes.size();
        raw.append(bytes.data() + at, lt - at);
        if (lt == bytes.size()) break;
        const char next = lt + 1 < bytes.size() ? folded(bytes[lt + 1]) : '\0';
        if (next == '!' && bytes.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = bytes.find("-->", lt + 4);
            at = end == std::string_view::npos ? bytes.size() : end + 3;
        } else if (next == 's' && tag_name_at(bytes, lt + 1, "script")) {
            at = after_closing(bytes, lt + 1, "script");
        } else if (next == 's' && tag_name_at(bytes, lt + 1, "style")) {
            at = after_closing(bytes, lt + 1, "style");
        } else if (next == 't' && tag_name_at(bytes, lt + 1, "title")) {
            at = after_closing(bytes, lt + 1, "title");
        } else {
            const void* gt = std::memchr(bytes.data() + lt, '>', bytes.size() - lt);
            at = gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - bytes.data()) + 1 : bytes.size();
        }
        raw += ' ';  // a tag parts words
    }
    const std::string decoded = raw.find('&') == std::string::npos ? as_utf8(raw) : readable_text(raw);
    // White space runs as one space, written in place.
    std::string text(decoded.size(), '\0');
    char* out = &text[0];
    const char* const start = out;
    bool after_space = true;  // no space at the start
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char c = decoded[i];
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        // A no-break space (U+00A0, "&nbsp;") is white space here too.
        if (c == '\xC2' && i + 1 < decoded.size() && decoded[i + 1] == '\xA0') {
            space = true;
            ++i;
        }
        if (!space) {
            *out++ = c;
            after_space = false;
        } else if (!after_space) {
            *out++ = ' ';
            after_space = true;
        }
    }
    if (out > start && out[-1] == ' ') --out;
    text.resize(static_cast<std::size_t>(out - start));
    return text;
}

ExcerptMatcher::ExcerptMatcher(const Settings& settings, const StringList& words)
    : settings_(settings), finisher_(settings, no_stop_words_) {
    for (int c = 0; c < 256; ++c)
        word_bytes_[static_cast<std::size_t>(c)] =
            ascii_word_byte(static_cast<unsigned char>(c)) ||
            (c < 0x80 && c != ' ' && settings.word_characters.contains(static_cast<unsigned char>(c)));
    for (const std::string& given : words) {
        std::string word = given;
        const bool prefix = !word.empty() && word.back() == '*';
        if (prefix) {
            word.pop_back();
            finisher_.finish(word, FOLDED_WORD);
        } else {
            finisher_.finish(word, EXCERPT_WORD);
        }
        if (word.empty()) continue;
        std::string lead = word.substr(0, 2);
        for (char& c : lead) c = folded(c);
        words_.push_back(std::move(word));
        prefix_.push_back(prefix);
        leads_.push_back(std::move(lead));
    }
}

int ExcerptMatcher::match(std::string_view text_word) const {
    // Most document words share no first bytes with a query word: they are
    // not finished at all.  A stem keeps its word's first two bytes but for
    // words that begin with a byte the stripping takes off, or with a
    // letter that is not ASCII.
    const bool plain_start = text_word.size() >= 2 && static_cast<unsigned char>(text_word[0]) < 0x80 &&
                             static_cast<unsigned char>(text_word[1]) < 0x80 &&
                             !settings_.ignore_first_char.contains(static_cast<unsigned char>(text_word[0]));
    if (plain_start) {
        const char first = folded(text_word[0]), second = folded(text_word[1]);
        bool possible = false;
        for (const std::string& lead : leads_)
            if (lead[0] == first && (lead.size() < 2 || lead[1] == second)) possible = true;
        if (!possible) return -1;
    }
    std::string word(text_word);
    std::string folded_word = word;
    finisher_.finish(folded_word, FOLDED_WORD);
    finisher_.finish(word, EXCERPT_WORD);
    for (std::size_t i = 0; i < words_.size(); ++i) {
        if (prefix_[i] ? folded_word.compare(0, words_[i].size(), words_[i]) == 0 : word == words_[i])
            return static_cast<int>(i);
    }
    return -1;
}

Excerpt make_excerpt(const std::string& text, const ExcerptMatcher& matcher, bool* complete) {
    Excerpt excerpt;
    if (complete) *complete = false;
    if (matcher.empty()) return excerpt;
    std::vector<Match> matches;
    for (std::size_t at = 0; at < text.size();) {
        if (!matcher.is_word_byte(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && matcher.is_word_byte(static_cast<unsigned char>(text[end]))) ++end;
        const int word = matcher.match(std::string_view(text).substr(at, end - at));
        if (word >= 0) matches.push_back({at, end, word});
        at = end;
    }
    if (matches.empty()) return excerpt;

    // The best passage: the run of matches within two thirds of an excerpt
    // that holds the most distinct words; among those one that stands in
    // prose (a sentence's ". " or a ", " in it or right around it) before
    // one in a list of names such as a table of contents; then the
    // shortest; the first among equals.
    const std::size_t reach = EXCERPT_BYTES * 2 / 3;
    const auto in_prose = [&text](std::size_t begin, std::size_t end) {
        const std::size_t from = begin > 40 ? begin - 40 : 0;
        const std::size_t to = std::min(text.size(), end + 40);
        const std::string_view around = std::string_view(text).substr(from, to - from);
        return around.find(". ") != std::string_view::npos || around.find(", ") != std::string_view::npos;
    };
    std::vector<int> counts(64, 0);
    std::size_t best_first = 0, best_last = 0, best_distinct = 0, best_span = 0;
    bool best_prose = false;
    std::size_t first = 0, distinct = 0;
    for (std::size_t last = 0; last < matches.size(); ++last) {
        const int word = matches[last].word;
        if (static_cast<std::size_t>(word) >= counts.size()) counts.resize(static_cast<std::size_t>(word) + 1, 0);
        if (counts[static_cast<std::size_t>(word)]++ == 0) ++distinct;
        while (matches[last].end - matches[first].begin > reach) {
            if (--counts[static_cast<std::size_t>(matches[first].word)] == 0) --distinct;
            ++first;
        }
        if (distinct < best_distinct) continue;
        const std::size_t span = matches[last].end - matches[first].begin;
        const bool prose = in_prose(matches[first].begin, matches[last].end);
        if (distinct > best_distinct || (prose && !best_prose) || (prose == best_prose && span < best_span)) {
            best_distinct = distinct;
            best_span = span;
            best_prose = prose;
            best_first = first;
            best_last = last;
        }
    }
    if (complete) *complete = best_distinct == matcher.size() && best_prose;
    const std::size_t passage_begin = matches[best_first].begin, passage_end = matches[best_last].end;

    // The window: the passage with the rest of the length around it, a
    // third before, its ends moved to white space where there is some near.
    const std::size_t room = EXCERPT_BYTES > passage_end - passage_begin ? EXCERPT_BYTES - (passage_end - passage_begin) : 0;
    std::size_t begin = passage_begin > room / 3 ? passage_begin - room / 3 : 0;
    std::size_t end = std::min(text.size(), std::max(begin + EXCERPT_BYTES, passage_end));
    if (begin > 0) {
        const std::size_t space = text.find(' ', begin);
        begin = space != std::string::npos && space < passage_begin ? space + 1 : character_start(text, begin);
    }
    if (end < text.size()) {
        const std::size_t space = text.rfind(' ', end);
        end = space != std::string::npos && space >= passage_end ? space : character_start(text, end);
    }
    std::string plain = begin > 0 ? "\xe2\x80\xa6" : "";
    std::size_t at = begin;
    auto next = std::lower_bound(matches.begin(), matches.end(), begin,
                                 [](const Match& m, std::size_t position) { return m.begin < position; });
    for (; next != matches.end() && next->end <= end; ++next) {
        plain.append(text, at, next->begin - at);
        if (!plain.empty()) excerpt.push_back({plain, false});
        plain.clear();
        excerpt.push_back(ExcerptPiece{text.substr(next->begin, next->end - next->begin), true});
        at = next->end;
    }
    plain.append(text, at, end - at);
    if (end < text.size()) plain += "\xe2\x80\xa6";
    if (!plain.empty()) excerpt.push_back({plain, false});
    return excerpt;
}

std::string excerpt_html(const Excerpt& excerpt) {
    std::string html;
    for (const ExcerptPiece& piece : excerpt)
        html += piece.marked ? "<mark>" + html_escape(piece.text) + "</mark>" : html_escape(piece.text);
    return html;
}

}  // namespace fyndo
