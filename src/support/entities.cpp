// support/entities.cpp — the reference table and the conversion passes.
#include "support/entities.h"

#include "config/settings.h"
#include "support/support.h"

#include <array>
#include <cstring>

namespace fyndo {

namespace {

// One reference the table knows: the character number, its named form
// (may be empty) and what replaces it (0: never replaced).
struct EntityRow {
    std::string named;        // "&name;" with its semicolon, or empty
    std::string numeric;      // "&#N;" with its semicolon
    char replacement[2] = {}; // one byte and its end, or empty
    std::string_view name() const {
        return named.empty() ? std::string_view() : std::string_view(named).substr(0, named.size() - 1);
    }
    std::string_view replaced_by() const { return std::string_view(replacement); }
};

constexpr int ENTITY_ROWS = 188;

// The names of 160 to 255, in order of number.
const char* const LATIN1_NAMES[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",
    "die",    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macron",
    "degree", "plusmn", "sup2",   "sup3",   "acute",  "micro",  "mu",     "middot",
    "Cedilla", "sup1",  "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest",
    "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",
    "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",
    "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",
    "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

using EntityTable = std::array<EntityRow, ENTITY_ROWS>;

EntityTable build_entity_table() {
    EntityTable table;
    int row = 0;
    for (int number = 32; number <= 255; ++number) {
        if ((number >= 40 && number <= 42) || (number >= 127 && number < 160)) continue;
        EntityRow& entry = table[row++];
        entry.numeric = "&#" + std::to_string(number) + ";";
        const char* name = nullptr;
        switch (number) {
            case 34: name = "quot"; break;
            case 38: name = "amp"; break;
            case 60: name = "lt"; break;
            case 62: name = "gt"; break;
            default:
                if (number >= 160) name = LATIN1_NAMES[number - 160];
        }
        if (name) entry.named = std::string("&") + name + ";";
        char byte = static_cast<char>(number);
        if (number == 95) byte = '-';
        if (number == 160) byte = ' ';
        entry.replacement[0] = number == 58 ? '\0' : byte;
    }
    return table;
}

const EntityTable& entity_table() {
    static const EntityTable table = build_entity_table();
    return table;
}

bool contains(const std::string& text, const std::string& pattern) {
    return !pattern.empty() && text.find(pattern) != std::string::npos;
}

// Gives every recognized reference exactly one semicolon.
std::string normalize_references(std::string_view word) {
    std::string out;
    out.reserve(word.size() + 8);
    std::size_t i = 0;
    while (i < word.size()) {
        if (word[i] != '&') {
            out.push_back(word[i++]);
            continue;
        }
        std::string_view reference = recognize_entity(word.substr(i));
        if (reference.empty()) {
            out.push_back('&');
            ++i;
            continue;
        }
        out.append(reference);
        out.push_back(';');
        i += reference.size();
        if (i < word.size() && word[i] == ';') ++i;
    }
    return out;
}

// Numeric references of named rows become their named form.
void numeric_to_named(std::string& text) {
    const EntityTable& table = entity_table();
    for (;;) {
        if (text.find("&#") == std::string::npos) return;
        for (const EntityRow& row : table)
            if (!row.named.empty()) replace_all_occurrences(text, row.numeric, row.named);
        bool again = false;
        for (const EntityRow& row : table)
            if (!row.named.empty() && contains(text, row.numeric)) again = true;
        if (!again) return;
    }
}

// Replaces references by their characters until none that has a
// replacement is left; a replaced character may form a new reference.
void replace_references(std::string& text) {
    const EntityTable& table = entity_table();
    for (;;) {
        if (text.find('&') == std::string::npos) return;
        for (const EntityRow& row : table) {
            bool named_found = contains(text, row.named);
            bool numeric_found = contains(text, row.numeric);
            if (row.replaced_by().empty()) continue;
            if (named_found) replace_all_occurrences(text, row.named, row.replaced_by());
            if (numeric_found) replace_all_occurrences(text, row.numeric, row.replaced_by());
        }
        bool again = false;
        for (const EntityRow& row : table)
            if (!row.replaced_by().empty() && (contains(text, row.named) || contains(text, row.numeric)))
                again = true;
        if (!again) return;
    }
}

}  // namespace

std::string_view recognize_entity(std::string_view text) {
    std::string_view w = text.substr(0, 10);
    if (w.size() < 2) return {};
    if (w[1] == '#') {
        if (w.size() >= 6 && is_digit(static_cast<unsigned char>(w[5]))) return {};
        std::size_t length = 2;
        while (length < w.size() && length < 5 && is_digit(static_cast<unsigned char>(w[length]))) ++length;
        return w.substr(0, length);
    }
    for (const EntityRow& row : entity_table()) {
        std::string_view name = row.name();
        if (!name.empty() && w.substr(0, name.size()) == name) return w.substr(0, name.size());
    }
    return {};
}

void replace_all_occurrences(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(pattern.data(), from, pattern.size());
        if (at == std::string::npos) return;
        text.replace(at, pattern.size(), replacement);
        // Text before the match held no occurrence, so a new one cannot
        // start earlier than this.
        from = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0;
    }
}

std::string convert_entities(std::string_view word) {
    if (word.find('&') == std::string_view::npos ||
        word.size() > static_cast<std::size_t>(settings.max_word_limit < 0 ? 0 : settings.max_word_limit))
        return std::string(word);
    std::string text = normalize_references(word);
    numeric_to_named(text);
    replace_references(text);
    return text;
}

void convert_entities_in_place(std::string& word) {
    if (std::memchr(word.data(), '&', word.size()) == nullptr) return;
    word = convert_entities(word);
}

}  // namespace fyndo
