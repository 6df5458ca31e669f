// web/web_excerpt.cpp — excerpts around the best passage, the query words
// marked.
#include "web/web_excerpt.h"

#include "search/evaluate.h"
#include "support/entities.h"
#include "support/unicode.h"
#include "search/query.h"
#include "search/query_tree.h"

#include "web/web_text.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
// The steps of EXCERPT_WORD one by one, for a document word: what each
// takes off is seen.
inline constexpr WordRecipe<WordStep::StripIgnoredLast> LAST_STRIPPED{};
inline constexpr WordRecipe<WordStep::StripIgnoredFirst> FIRST_STRIPPED{};
inline constexpr WordRecipe<WordStep::Stem> STEMMED{};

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

// What the reading of text does with each byte.
enum ByteKind : unsigned char { PLAIN, SPACE, REFERENCE, NOT_ASCII };
constexpr std::array<unsigned char, 256> BYTE_KINDS = [] {
    std::array<unsigned char, 256> kinds{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) kinds[c] = SPACE;
    kinds['&'] = REFERENCE;
    for (int c = 0x80; c < 256; ++c) kinds[static_cast<std::size_t>(c)] = NOT_ASCII;
    return kinds;
}();

ByteKind kind_of(char c) { return static_cast<ByteKind>(BYTE_KINDS[static_cast<unsigned char>(c)]); }

// Writes text, white space runs as one space (no space first).
class SpaceRuns {
public:
    explicit SpaceRuns(char* out) : start_(out), out_(out) {}
    void space() {
        if (!after_space_) *out_++ = ' ';
        after_space_ = true;
    }
    void byte(char c) {
        *out_++ = c;
        after_space_ = false;
    }
    // Bytes without white space.
    void plain(const char* bytes, std::size_t length) {
        std::memcpy(out_, bytes, length);
        out_ += length;
        after_space_ = false;
    }
    // Bytes of whole UTF-8 characters: a white space byte, or a no-break
    // space (U+00A0), is a space.
    void characters(const char* bytes, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            if (kind_of(bytes[i]) == SPACE) {
                space();
            } else if (bytes[i] == '\xC2' && i + 1 < length && bytes[i + 1] == '\xA0') {
                space();
                ++i;
            } else {
                byte(bytes[i]);
            }
        }
    }
    // The length written, a space at the end left out.
    std::size_t length() const {
        const std::size_t written = static_cast<std::size_t>(out_ - start_);
        return written > 0 && out_[-1] == ' ' ? written - 1 : written;
    }

private:
    char* const start_;
    char* out_;
    bool after_space_ = true;
};

// Writes the text of tag-free bytes: a byte that begins no valid UTF-8
// sequence taken as Latin-1, each reference decoded once ("&amp;lt;" shows
// as "&lt;").  At most twice as many bytes as `raw` holds are written (a
// Latin-1 byte; a reference never grows).  The end of `raw` reads as a
// space after it would: it never ends a reference or a character.
void append_readable(std::string_view raw, SpaceRuns& out) {
    std::string decoded;
    for (std::size_t at = 0; at < raw.size();) {
        const char c = raw[at];
        switch (kind_of(c)) {
        case PLAIN: {
            // Words and the single spaces between them, as they are.
            std::size_t end = at + 1;
            while (end < raw.size()) {
                if (kind_of(raw[end]) == PLAIN)
                    ++end;
                else if (raw[end] == ' ' && end + 1 < raw.size() && kind_of(raw[end + 1]) == PLAIN)
                    end += 2;
                else
                    break;
            }
            out.plain(raw.data() + at, end - at);
            at = end;
            break;
        }
        case SPACE:
            out.space();
            ++at;
            break;
        case REFERENCE: {
            char32_t character = 0;
            const std::size_t length = decode_reference(raw.substr(at), character);
            if (length == 0) {
                out.byte('&');
                ++at;
            } else {
                decoded.clear();
                append_utf8(decoded, character);
                out.characters(decoded.data(), decoded.size());
                at += length;
            }
            break;
        }
        case NOT_ASCII: {
            const std::size_t length = utf8_sequence_length(raw.substr(at));
            if (length > 0) {
                out.characters(raw.data() + at, length);
                at += length;
            } else {
                const auto latin1 = static_cast<unsigned char>(c);
                const char pair[2] = {static_cast<char>(0xC0 | (latin1 >> 6)), static_cast<char>(0x80 | (latin1 & 0x3F))};
                out.characters(pair, 2);
                ++at;
            }
            break;
        }
        }
    }
}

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
    // whole.  The text between them is read as it comes.
    const std::unique_ptr<char[]> buffer(new char[bytes.size() * 2 + 1]);
    SpaceRuns out(buffer.get());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const void* found = std::memchr(bytes.data() + at, '<', bytes.size() - at);
        const std::size_t lt = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                                     : bytes.size();
        append_readable(bytes.substr(at, lt - at), out);
        if (lt == bytes.size()) break;
        const char next = lt + 1 < bytes.size() ? folded(bytes[lt + 1]) : '\0';
        if (next == '!' && bytes.compare(lt, 4, "<!--") == 0) {
            const std::size_t end = bytes.find("-->", lt + 4);
            at = end == std::string_view::npos ? bytes.size() : end + 3;
        } else if (next == 's' && lt + 2 < bytes.size() && folded(bytes[lt + 2]) == 'c' &&
                   tag_name_at(bytes, lt + 1, "script")) {
            at = after_closing(bytes, lt + 1, "script");
        } else if (next == 's' && lt + 2 < bytes.size() && folded(bytes[lt + 2]) == 't' &&
                   tag_name_at(bytes, lt + 1, "style")) {
            at = after_closing(bytes, lt + 1, "style");
        } else if (next == 't' && tag_name_at(bytes, lt + 1, "title")) {
            at = after_closing(bytes, lt + 1, "title");
        } else {
            const void* gt = std::memchr(bytes.data() + lt, '>', bytes.size() - lt);
            at = gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - bytes.data()) + 1 : bytes.size();
        }
        out.space();  // a tag parts words
    }
    return std::string(buffer.get(), out.length());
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
        for (unsigned first = 0; first < 128; ++first)
            for (unsigned second = 0; second < 128; ++second)
                if (folded(static_cast<char>(first)) == lead[0] &&
                    (lead.size() < 2 || folded(static_cast<char>(second)) == lead[1]))
                    lead_pairs_[first * 128 + second] = true;
        words_.push_back(std::move(word));
        prefix_.push_back(prefix);
        leads_.push_back(std::move(lead));
    }
}

int ExcerptMatcher::match(std::string_view text_word, std::pair<std::size_t, std::size_t>* kept) const {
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
    // The word as the indexer reads it: folded, the ignored bytes off its
    // end, then off its start; a wildcard matches that, a word its stem.
    // Folding keeps the ASCII bytes the stripping takes, in their places.
    std::string word(text_word);
    finisher_.finish(word, FOLDED_WORD);
    const std::size_t folded_size = word.size();
    finisher_.finish(word, LAST_STRIPPED);
    const std::size_t tail = folded_size - word.size();
    finisher_.finish(word, FIRST_STRIPPED);
    const std::size_t lead = folded_size - tail - word.size();
    std::string stem;
    for (std::size_t i = 0; i < words_.size(); ++i) {
        bool matched;
        if (prefix_[i]) {
            matched = word.compare(0, words_[i].size(), words_[i]) == 0;
        } else {
            if (stem.empty()) {
                stem = word;
                finisher_.finish(stem, STEMMED);
            }
            matched = stem == words_[i];
        }
        if (!matched) continue;
        if (kept) {
            kept->first = lead;
            kept->second = text_word.size() - tail;
        }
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
        const std::string_view text_word = std::string_view(text).substr(at, end - at);
        std::pair<std::size_t, std::size_t> kept;
        const int word = matcher.may_match(text_word) ? matcher.match(text_word, &kept) : -1;
        if (word >= 0) matches.push_back({at + kept.first, at + kept.second, word});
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
