// web/web_excerpt.cpp — excerpts with the query words marked.
#include "web/web_excerpt.h"

#include "web/web_document.h"
#include "web/web_text.h"

namespace fyndo {

namespace {

bool is_word_byte(unsigned char c) {
    // Bytes from 0x80 up count as word bytes, so a letter of several UTF-8 bytes does not split
    // its word.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

char folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text at `at` starts with `word`, compared without ASCII case.
bool starts_with_folded(const std::string& text, std::size_t at, const std::string& word) {
    // `at` must not be past the end of the text, or the unsigned subtraction would wrap round.
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (folded(text[at + i]) != folded(word[i])) return false;
    return true;
}

// The length of the query word matched at `at` (a word start), 0 for none.
std::size_t match_at(const std::string& text, std::size_t at, const StringList& words) {
    std::size_t end = at;
    while (end < text.size() && is_word_byte(static_cast<unsigned char>(text[end]))) ++end;
    for (const std::string& word : words) {
        const bool prefix = !word.empty() && word.back() == '*';
        const std::string stem = prefix ? word.substr(0, word.size() - 1) : word;
        if (stem.empty() || !starts_with_folded(text, at, stem)) continue;
        // At "computers" the word "comput*" has the stem "comput" and gives 9, the length of the
        // whole word in the text. "comput" without the star gives nothing, since its 6 bytes end
        // before the word does. A lone "*" has an empty stem and was skipped above.
        if (prefix || at + stem.size() == end) return end - at;
    }
    return 0;
}

// The position of the first byte of the UTF-8 character that holds `at`.
std::size_t character_start(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    // A position at the text's end comes back unchanged.
    return at;
}

// The name must be in lower case, as only the bytes are folded. The byte after it must not be a
// word byte: "script" fits "<SCRIPT src=" but not "<scripts>".
bool ends_tag_name(const std::string_view bytes, std::size_t at, std::string_view name) {
    if (bytes.size() - at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (folded(bytes[at + i]) != name[i]) return false;
    const std::size_t after = at + name.size();
    return after >= bytes.size() || !is_word_byte(static_cast<unsigned char>(bytes[after]));
}

}  // namespace

StringList excerpt_words(const std::string& understood_query) {
    const StringList tokens = split_text(understood_query, ' ');
    StringList words;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token == "and" || token == "or" || token == "not" || token == "(" || token == ")" || token == "=")
            continue;
        // The operators and "=" must stand as tokens of their own between spaces. "title = web and
        // search*" gives "web" and "search*".
        if (i + 1 < tokens.size() && tokens[i + 1] == "=") continue;  // a META name
        words.push_back(token);
    }
    return words;
}

// Works in two passes: tags are taken out first and references decoded afterwards. The other way
// round, a "&lt;b&gt;" written in the text would turn into a tag and vanish.
std::string document_text(std::string_view bytes) {
    std::string raw;
    raw.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c != '<') {
            raw += c;
            ++at;
            continue;
        }
        if (bytes.compare(at, 4, "<!--") == 0) {
            const std::size_t end = bytes.find("-->", at + 4);
            // A comment that is never closed takes the rest of the bytes with it, as does an
            // unclosed script, style or tag below.
            at = end == std::string_view::npos ? bytes.size() : end + 3;
        } else if (ends_tag_name(bytes, at + 1, "script") || ends_tag_name(bytes, at + 1, "style")) {
            // The second letter of the name tells the two apart: "c" in script, "t" in style. The
            // contents are skipped up to the matching end tag, so a "<" or ">" inside a script is
            // not taken for markup.
            const std::string_view close = folded(bytes[at + 2]) == 'c' ? "</script" : "</style";
            std::size_t end = at + 1;
            while (end < bytes.size() && !ends_tag_name(bytes, end, close)) ++end;
            const std::size_t gt = bytes.find('>', end);
            at = gt == std::string_view::npos ? bytes.size() : gt + 1;
        } else {
            const std::size_t gt = bytes.find('>', at);
            at = gt == std::string_view::npos ? bytes.size() : gt + 1;
        }
        raw += ' ';  // a tag parts words
    }
    const std::string decoded = readable_text(raw);
    std::string text;
    text.reserve(decoded.size());
    for (std::size_t at = 0; at < decoded.size(); ++at) {
        const char c = decoded[at];
        // A no-break space (U+00A0, "&nbsp;") is white space here too.
        const bool no_break = c == '\xC2' && at + 1 < decoded.size() && decoded[at + 1] == '\xA0';
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || no_break;
        // The no-break space is two bytes long; this steps over its second one.
        if (no_break) ++at;
        if (space) {
            // White space at the start is dropped because the text is still empty then.
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Excerpt make_excerpt(const std::string& text, const StringList& words) {
    Excerpt excerpt;
    std::size_t first = std::string::npos;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool word_start = is_word_byte(static_cast<unsigned char>(text[at])) &&
                                (at == 0 || !is_word_byte(static_cast<unsigned char>(text[at - 1])));
        if (word_start && match_at(text, at, words) > 0) {
            first = at;
            break;
        }
    }
    if (first == std::string::npos) return excerpt;
    // The window: a third before the first word, the rest after, its ends
    // moved to white space where there is some near.
    std::size_t begin = first > EXCERPT_BYTES / 3 ? first - EXCERPT_BYTES / 3 : 0;
    // With the first word at 500 in a text of 1000 bytes, the window runs from 420 to 660.
    std::size_t end = std::min(text.size(), begin + EXCERPT_BYTES);
    if (begin > 0) {
        const std::size_t space = text.find(' ', begin);
        // The start moves forward past a space, but only one before the first word, so that word
        // stays inside the window. Without such a space the cut falls on a character's first byte,
        // so no UTF-8 character is split.
        begin = space != std::string::npos && space < first ? space + 1 : character_start(text, begin);
    }
    if (end < text.size()) {
        const std::size_t space = text.rfind(' ', end);
        // The end moves back to a space, but never to one before the first word.
        end = space != std::string::npos && space > first ? space : character_start(text, end);
    }
    std::string plain = begin > 0 ? "\xe2\x80\xa6" : "";
    std::size_t at = begin;
    while (at < end) {
        // The byte before is looked up in the whole text, not the window, so a window that begins
        // inside a word does not take the remainder for a word.
        const bool word_start = is_word_byte(static_cast<unsigned char>(text[at])) &&
                                (at == 0 || !is_word_byte(static_cast<unsigned char>(text[at - 1])));
        const std::size_t length = word_start ? match_at(text, at, words) : 0;
        // A query word that runs past the window's end is not marked; its bytes up to the end go
        // out as plain text.
        if (length > 0 && at + length <= end) {
            // Plain text gathered so far goes out before the marked word, which keeps the pieces
            // in text order.
            if (!plain.empty()) excerpt.push_back({plain, false});
            plain.clear();
            excerpt.push_back({text.substr(at, length), true});
            at += length;
        } else {
            plain += text[at++];
        }
    }
    if (end < text.size()) plain += "\xe2\x80\xa6";
    if (!plain.empty()) excerpt.push_back({plain, false});
    return excerpt;
}

Excerpt file_excerpt(const std::string& path, const StringList& words) {
    std::string bytes;
    // Without words nothing could be marked, so the file is not even opened.
    if (words.empty() || !read_local_file(path, EXCERPT_READ_BYTES, false, bytes)) return Excerpt();
    // A character cut by the end of what was read is left out.
    if (bytes.size() == EXCERPT_READ_BYTES) bytes.resize(character_start(bytes, bytes.size() - 1));
    return make_excerpt(document_text(bytes), words);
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
