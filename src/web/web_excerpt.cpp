// web/web_excerpt.cpp — excerpts around the best passage, the query words
// marked.
#include "web/web_excerpt.h"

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
std::size_t character_start(std::string_view text, std::size_t at) {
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

// The position after the element's closing tag ("</name ...>"), npos when
// the bytes hold none.
std::size_t after_closing(std::string_view bytes, std::size_t from, std::string_view name) {
    std::size_t at = from;
    for (;;) {
        const void* found = std::memchr(bytes.data() + at, '<', bytes.size() - at);
        if (!found) return std::string_view::npos;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
        if (at + 1 < bytes.size() && bytes[at + 1] == '/' && tag_name_at(bytes, at + 2, name)) {
            const std::size_t gt = bytes.find('>', at);
            return gt == std::string_view::npos ? gt : gt + 1;
        }
        ++at;
    }
}

// Where the markup that begins at bytes[lt] (a '<') ends: past a comment,
// past the closing tag of a script, a style or the title (left out whole),
// else past the tag's '>'; npos when the bytes hold no such end.  A title
// that the whole document never closes is no title the index stored: the
// words after it were read, so only its tag is left out.
std::size_t past_markup(std::string_view bytes, std::size_t lt, bool whole) {
    const char next = lt + 1 < bytes.size() ? folded(bytes[lt + 1]) : '\0';
    if (next == '!' && bytes.compare(lt, 4, "<!--") == 0) {
        const std::size_t end = bytes.find("-->", lt + 4);
        return end == std::string_view::npos ? end : end + 3;
    }
    if (next == 's' && lt + 2 < bytes.size() && folded(bytes[lt + 2]) == 'c' && tag_name_at(bytes, lt + 1, "script"))
        return after_closing(bytes, lt + 1, "script");
    if (next == 's' && lt + 2 < bytes.size() && folded(bytes[lt + 2]) == 't' && tag_name_at(bytes, lt + 1, "style"))
        return after_closing(bytes, lt + 1, "style");
    if (next == 't' && tag_name_at(bytes, lt + 1, "title")) {
        const std::size_t end = after_closing(bytes, lt + 1, "title");
        if (end != std::string_view::npos || !whole) return end;
    }
    const void* gt = std::memchr(bytes.data() + lt, '>', bytes.size() - lt);
    return gt ? static_cast<std::size_t>(static_cast<const char*>(gt) - bytes.data()) + 1 : std::string_view::npos;
}

// What the reading of text does with each byte.
enum ByteKind : unsigned char { PLAIN, SPACE, REFERENCE, NOT_ASCII, TAG };
constexpr std::array<unsigned char, 256> BYTE_KINDS = [] {
    std::array<unsigned char, 256> kinds{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) kinds[c] = SPACE;
    kinds['&'] = REFERENCE;
    kinds['<'] = TAG;
    for (int c = 0x80; c < 256; ++c) kinds[static_cast<std::size_t>(c)] = NOT_ASCII;
    return kinds;
}();

ByteKind kind_of(char c) { return static_cast<ByteKind>(BYTE_KINDS[static_cast<unsigned char>(c)]); }

// Writes text, white space runs as one space (no space first).
class SpaceRuns {
public:
    SpaceRuns(char* out, bool after_space) : start_(out), out_(out), after_space_(after_space) {}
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
    std::size_t written() const { return static_cast<std::size_t>(out_ - start_); }
    bool after_space() const { return after_space_; }

private:
    char* const start_;
    char* out_;
    bool after_space_;
};

// Writes the text of the bytes from `at` up to the next '<' (or the end),
// and returns where it stopped: a byte that begins no valid UTF-8 sequence
// taken as Latin-1, each reference decoded once ("&amp;lt;" shows as
// "&lt;").  At most twice as many bytes as it reads are written (a Latin-1
// byte; a reference never grows).  A '<' after the text ends no reference
// and no character that the end of the bytes would not.  With `more` (the
// bytes go on past these), a reference or a character that more bytes
// could change stops it there too.
std::size_t append_readable(std::string_view raw, std::size_t at, SpaceRuns& out, bool more) {
    std::string decoded;
    while (at < raw.size()) {
        const char c = raw[at];
        switch (kind_of(c)) {
        case TAG:
            return at;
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
            if (more && raw.size() - at <= LONGEST_REFERENCE) return at;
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
            if (length == 0 && more && raw.size() - at < 4) return at;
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
    return at;
}

}  // namespace

StringList excerpt_words(const std::string& understood_query) {
    // The query as the search read it, walked as the evaluation walks it:
    // its words and the words of its phrases and NEAR rows.
    const QueryReading reading(parse_query(understood_query, MAX_WORD_LENGTH));
    StringList words;
    for (const std::string& word : reading.words(false)) {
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
    DocumentText text;
    text.read(bytes, true);
    return std::string(text.text());
}

void DocumentText::read(std::string_view bytes, bool whole) {
    // In windows of TEXT_WINDOW bytes, so that the buffer stays small: a
    // window's end cuts what it holds as the end of what was read would.
    constexpr std::size_t TEXT_WINDOW = 64 * 1024;
    for (std::size_t end = read_; end < bytes.size();) {
        end = std::min(bytes.size(), end + TEXT_WINDOW);
        read_window(bytes.substr(0, end), whole && end == bytes.size());
    }
}

void DocumentText::read_window(std::string_view bytes, bool whole) {
    if (bytes.size() < read_) return;
    // Tags out, each a space; the title, comments, scripts and styles out
    // whole.  The text between them is read as it comes.
    // Written to a buffer of its own, not set beforehand, then added.
    const std::size_t room = (bytes.size() - read_) * 2 + 1;
    if (room > scratch_size_) {
        scratch_.reset(new char[room]);
        scratch_size_ = room;
    }
    SpaceRuns out(scratch_.get(), after_space_);
    std::size_t at = read_;
    while (at < bytes.size()) {
        const std::size_t stop = append_readable(bytes, at, out, !whole);
        if (stop == bytes.size() || bytes[stop] != '<') {
            at = stop;  // the end, or what more bytes could change
            break;
        }
        const std::size_t after = past_markup(bytes, stop, whole);
        if (after == std::string_view::npos && !whole) {
            at = stop;  // markup whose end is not read yet
            break;
        }
        at = after == std::string_view::npos ? bytes.size() : after;
        out.space();  // a tag parts words
    }
    read_ = at;
    after_space_ = out.after_space();
    text_.append(scratch_.get(), out.written());
}

std::string_view DocumentText::text() const {
    const std::string_view text(text_);
    return !text.empty() && text.back() == ' ' ? text.substr(0, text.size() - 1) : text;
}

ExcerptMatcher::ExcerptMatcher(const Settings& settings, const StringList& words)
    : settings_(settings), finisher_(settings, no_stop_words_) {
    for (int c = 0; c < 256; ++c) {
        word_bytes_[static_cast<std::size_t>(c)] =
            ascii_word_byte(static_cast<unsigned char>(c)) ||
            (c < 0x80 && c != ' ' && settings.word_characters.contains(static_cast<unsigned char>(c)));
        // Words that may_match lets through whatever their first letters.
        first_bytes_[static_cast<std::size_t>(c)] =
            c >= 0x80 || settings.ignore_first_char.contains(static_cast<unsigned char>(c));
    }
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
        first_bytes_[static_cast<unsigned char>(lead[0])] = true;
        if (lead[0] >= 'a' && lead[0] <= 'z') first_bytes_[static_cast<unsigned char>(lead[0] - 'a' + 'A')] = true;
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
    const bool stems = finisher_.stems();
    for (std::size_t i = 0; i < words_.size(); ++i) {
        bool matched;
        if (prefix_[i]) {
            matched = word.compare(0, words_[i].size(), words_[i]) == 0;
        } else if (!stems) {
            matched = word == words_[i];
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

Excerpt make_excerpt(std::string_view text, const ExcerptMatcher& matcher, bool* complete) {
    return ExcerptScan(matcher).excerpt(text, true, complete);
}

Excerpt ExcerptScan::excerpt(std::string_view text, bool whole, bool* complete) {
    Excerpt excerpt;
    if (complete) *complete = false;
    const ExcerptMatcher& matcher = matcher_;
    if (matcher.empty()) return excerpt;
    std::vector<Match>& matches = matches_;
    const std::array<bool, 256>& word_bytes = matcher.word_bytes();
    const auto* const start = reinterpret_cast<const unsigned char*>(text.data());
    const auto* stop = start + text.size();
    // A word at the end may go on in the text still to come.
    if (!whole)
        while (stop > start + scanned_ && word_bytes[stop[-1]]) --stop;
    // Only a word that begins with one of the matcher's first bytes can
    // match: the rest are passed over byte by byte without being read as words.
    const std::array<bool, 256>& first_bytes = matcher.first_bytes();
    for (const unsigned char* at = start + std::min(scanned_, text.size()); at < stop;) {
        while (at < stop && !first_bytes[*at]) ++at;
        if (at == stop) break;
        if (!word_bytes[*at]) {
            ++at;
            continue;
        }
        if (at > start && word_bytes[at[-1]]) {
            // Inside a word that begins with another byte: past it.
            while (at < stop && word_bytes[*at]) ++at;
            continue;
        }
        const unsigned char* end = at + 1;
        while (end < stop && word_bytes[*end]) ++end;
        const std::string_view text_word(reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at));
        std::pair<std::size_t, std::size_t> kept;
        if (matcher.may_match(text_word)) {
            const int word = matcher.match(text_word, &kept);
            const auto begin = static_cast<std::size_t>(at - start);
            if (word >= 0) matches.push_back({begin + kept.first, begin + kept.second, word});
        }
        at = end;
    }
    scanned_ = std::max(scanned_, static_cast<std::size_t>(stop - start));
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
        const std::string_view around = text.substr(from, to - from);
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
        // As many words, in prose and no shorter: no better, whatever the text around.
        if (distinct == best_distinct && best_prose && span >= best_span) continue;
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
        begin = space != std::string_view::npos && space < passage_begin ? space + 1 : character_start(text, begin);
    }
    if (end < text.size()) {
        const std::size_t space = text.rfind(' ', end);
        end = space != std::string_view::npos && space >= passage_end ? space : character_start(text, end);
    }
    std::string plain = begin > 0 ? "\xe2\x80\xa6" : "";
    std::size_t at = begin;
    auto next = std::lower_bound(matches.begin(), matches.end(), begin,
                                 [](const Match& m, std::size_t position) { return m.begin < position; });
    for (; next != matches.end() && next->end <= end; ++next) {
        plain.append(text.substr(at, next->begin - at));
        if (!plain.empty()) excerpt.push_back({plain, false});
        plain.clear();
        excerpt.push_back(ExcerptPiece{std::string(text.substr(next->begin, next->end - next->begin)), true});
        at = next->end;
    }
    plain.append(text.substr(at, end - at));
    if (end < text.size()) plain += "\xe2\x80\xa6";
    if (!plain.empty()) excerpt.push_back({plain, false});
    return excerpt;
}

std::string excerpt_html(const Excerpt& excerpt) {
    std::string html;
    // Each piece is escaped before the tags go round it, so markup in the document's text shows as
    // text.
    for (const ExcerptPiece& piece : excerpt)
        html += piece.marked ? "<mark>" + html_escape(piece.text) + "</mark>" : html_escape(piece.text);
    return html;
}

}  // namespace fyndo
