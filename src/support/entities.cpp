// support/entities.cpp — the reference table and the conversion passes.
#include "support/entities.h"

#include "support/support.h"
#include "support/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace fyndo {

namespace {

// One reference the table knows: the character number, its named form
// (may be empty) and what replaces it (0: never replaced).
struct EntityRow {
    int number = 0;
    char named_text[10] = {};    // "&name;" with its semicolon, or empty
    std::size_t named_length = 0;
    char numeric_text[7] = {};   // "&#N;" with its semicolon
    std::size_t numeric_length = 0;
    char replacement[2] = {};    // one byte and its end, or empty
    constexpr std::string_view named() const { return std::string_view(named_text, named_length); }
    constexpr std::string_view numeric() const { return std::string_view(numeric_text, numeric_length); }
    std::string_view name() const { return named_length == 0 ? std::string_view() : named().substr(0, named_length - 1); }
    std::string_view replaced_by() const { return std::string_view(replacement); }
};

constexpr int ENTITY_ROWS = 188;

// The names of 160 to 255, in order of number.
constexpr const char* LATIN1_NAMES[96] = {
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

constexpr EntityTable build_entity_table() {
    EntityTable table{};
    std::size_t row = 0;
    for (int number = 32; number <= 255; ++number) {
        if ((number >= 40 && number <= 42) || (number >= 127 && number < 160)) continue;
        EntityRow& entry = table[row++];
        entry.number = number;
        std::size_t n = 0;
        entry.numeric_text[n++] = '&';
        entry.numeric_text[n++] = '#';
        if (number >= 100) entry.numeric_text[n++] = static_cast<char>('0' + number / 100);
        entry.numeric_text[n++] = static_cast<char>('0' + number / 10 % 10);
        entry.numeric_text[n++] = static_cast<char>('0' + number % 10);
        entry.numeric_text[n++] = ';';
        entry.numeric_length = n;
        const char* name = nullptr;
        switch (number) {
            case 34: name = "quot"; break;
            case 38: name = "amp"; break;
            case 60: name = "lt"; break;
            case 62: name = "gt"; break;
            default:
                if (number >= 160) name = LATIN1_NAMES[number - 160];
        }
        if (name) {
            n = 0;
            entry.named_text[n++] = '&';
            for (const char* c = name; *c; ++c) {
                if (n + 2 > sizeof entry.named_text) throw "an entity name longer than EntityRow holds";
                entry.named_text[n++] = *c;
            }
            entry.named_text[n++] = ';';
            entry.named_length = n;
        }
        char byte = static_cast<char>(number);
        if (number == 95) byte = '-';
        if (number == 160) byte = ' ';
        entry.replacement[0] = number == 58 ? '\0' : byte;
    }
    return table;
}

constexpr EntityTable ENTITY_TABLE = build_entity_table();

// A set of table rows, walked in table order.
struct RowSet {
    std::uint64_t bits[3] = {};

    constexpr void set(int row) { bits[row >> 6] |= std::uint64_t{1} << (row & 63); }
    bool test(int row) const { return (bits[row >> 6] >> (row & 63)) & 1; }
    bool intersects(const RowSet& other) const {
        return (bits[0] & other.bits[0]) | (bits[1] & other.bits[1]) | (bits[2] & other.bits[2]);
    }
    RowSet operator|(const RowSet& other) const {
        RowSet both;
        for (int i = 0; i < 3; ++i) both.bits[i] = bits[i] | other.bits[i];
        return both;
    }
    // The first row from `from` on that is in the set, or -1.
    int next(int from) const {
        for (int i = from >> 6; i < 3; ++i) {
            std::uint64_t word = bits[i];
            if (i == from >> 6) word &= ~std::uint64_t{0} << (from & 63);
            if (word) return i * 64 + __builtin_ctzll(word);
        }
        return -1;
    }
};
static_assert(ENTITY_ROWS <= 192, "RowSet holds 192 rows");

// Which rows' references, with their semicolons, occur in a text.  Both
// forms begin with "&", names are never prefixes of one another and numeric
// forms carry no leading zeros, so at most one row's named form and one
// row's numeric form can start at any "&": one walk over the "&"s finds
// them all.  The conversion passes below consult these sets instead of
// searching the text for each of the 188 rows.
struct PresentReferences {
    RowSet named;
    RowSet numeric;
};

// Row of each character number (-1: none), the rows that have a named form
// grouped by the first letter of the name (the rows of letter c are
// named_rows[named_start[c]] up to named_rows[named_start[c + 1]], in table
// order), and the rows that have a name or a replacement.
struct RowIndex {
    std::array<int, 256> by_number = {};
    std::array<unsigned char, 257> named_start = {};
    std::array<unsigned char, ENTITY_ROWS> named_rows = {};
    RowSet has_name;
    RowSet has_replacement;
};
static_assert(ENTITY_ROWS <= 255, "rows are numbered in one byte");

constexpr RowIndex build_row_index() {
    RowIndex built;
    for (int& row : built.by_number) row = -1;
    std::array<int, 256> named_count = {};
    for (int row = 0; row < ENTITY_ROWS; ++row) {
        const EntityRow& entry = ENTITY_TABLE[static_cast<std::size_t>(row)];
        built.by_number[static_cast<std::size_t>(entry.number)] = row;
        if (entry.named_length > 0) {
            ++named_count[static_cast<unsigned char>(entry.named_text[1])];
            built.has_name.set(row);
        }
        if (entry.replacement[0] != '\0') built.has_replacement.set(row);
    }
    std::array<int, 256> next = {};
    int total = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        built.named_start[c] = static_cast<unsigned char>(total);
        next[c] = total;
        total += named_count[c];
    }
    built.named_start[256] = static_cast<unsigned char>(total);
    for (int row = 0; row < ENTITY_ROWS; ++row) {
        const EntityRow& entry = ENTITY_TABLE[static_cast<std::size_t>(row)];
        if (entry.named_length > 0)
            built.named_rows[static_cast<std::size_t>(next[static_cast<unsigned char>(entry.named_text[1])]++)] =
                static_cast<unsigned char>(row);
    }
    return built;
}

constexpr RowIndex ROW_INDEX = build_row_index();

PresentReferences present_references(const std::string& text) {
    const EntityTable& table = ENTITY_TABLE;
    const RowIndex& index = ROW_INDEX;
    PresentReferences present;
    for (std::size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
        if (at + 1 >= text.size()) break;
        if (text[at + 1] == '#') {
            int number = 0;
            std::size_t end = at + 2;
            while (end < text.size() && end - at <= 5 && is_digit(static_cast<unsigned char>(text[end])))
                number = number * 10 + (text[end++] - '0');
            std::size_t digits = end - (at + 2);
            if (digits == 0 || digits > 3 || end >= text.size() || text[end] != ';' || text[at + 2] == '0')
                continue;
            int row = number < 256 ? index.by_number[static_cast<std::size_t>(number)] : -1;
            if (row >= 0) present.numeric.set(row);
            continue;
        }
        const unsigned char first = static_cast<unsigned char>(text[at + 1]);
        for (int i = index.named_start[first]; i < index.named_start[first + 1u]; ++i) {
            const int row = index.named_rows[static_cast<std::size_t>(i)];
            const std::string_view named = table[static_cast<std::size_t>(row)].named();
            if (text.compare(at, named.size(), named) == 0) {
                present.named.set(row);
                break;
            }
        }
    }
    return present;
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

// Numeric references of named rows become their named form.  Rows whose
// reference is absent would replace nothing, so only present ones are visited.
void numeric_to_named(std::string& text) {
    const EntityTable& table = ENTITY_TABLE;
    const RowSet& has_name = ROW_INDEX.has_name;
    for (;;) {
        if (text.find("&#") == std::string::npos) return;
        PresentReferences present = present_references(text);
        for (int row = present.numeric.next(0); row >= 0; row = present.numeric.next(row + 1)) {
            if (!has_name.test(row)) continue;
            const EntityRow& entry = table[static_cast<std::size_t>(row)];
            replace_all_occurrences(text, entry.numeric(), entry.named());
            present = present_references(text);
        }
        if (!present.numeric.intersects(has_name)) return;
    }
}

// Replaces references by their characters until none that has a
// replacement is left; a replaced character may form a new reference.
void replace_references(std::string& text) {
    const EntityTable& table = ENTITY_TABLE;
    const RowSet& has_replacement = ROW_INDEX.has_replacement;
    for (;;) {
        if (text.find('&') == std::string::npos) return;
        PresentReferences present = present_references(text);
        for (int row = (present.named | present.numeric).next(0); row >= 0;
             row = (present.named | present.numeric).next(row + 1)) {
            // Both are noted before either is replaced.
            const bool named_found = present.named.test(row);
            const bool numeric_found = present.numeric.test(row);
            if (!has_replacement.test(row)) continue;
            const EntityRow& entry = table[static_cast<std::size_t>(row)];
            if (named_found) {
                replace_all_occurrences(text, entry.named(), entry.replaced_by());
                present = present_references(text);
            }
            if (numeric_found) {
                replace_all_occurrences(text, entry.numeric(), entry.replaced_by());
                present = present_references(text);
            }
        }
        if (!(present.named | present.numeric).intersects(has_replacement)) return;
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
    for (const EntityRow& row : ENTITY_TABLE) {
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

std::string convert_entities(std::string_view word, int max_word_limit) {
    if (word.find('&') == std::string_view::npos ||
        word.size() > static_cast<std::size_t>(max_word_limit < 0 ? 0 : max_word_limit))
        return std::string(word);
    std::string text = normalize_references(word);
    numeric_to_named(text);
    replace_references(text);
    return text;
}

namespace {

struct NamedCharacter {
    const char* name;
    char32_t character;
};

// Names beside those of Latin-1 that documents use most.
constexpr NamedCharacter MORE_NAMES[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},     {"lt", 60},       {"gt", 62},
    {"uml", 168},     {"deg", 176},     {"cedil", 184},   {"para", 182},    {"mu", 0x3BC},   {"OElig", 0x152}, {"oelig", 0x153},
    {"Scaron", 0x160}, {"scaron", 0x161}, {"Yuml", 0x178}, {"fnof", 0x192},  {"circ", 0x2C6},
    {"tilde", 0x2DC}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"ndash", 0x2013},
    {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
    {"hellip", 0x2026}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
    {"trade", 0x2122}, {"larr", 0x2190}, {"rarr", 0x2192}, {"minus", 0x2212},
};

// The names of MORE_NAMES and then of Latin-1, in that order, grouped by
// their first byte (stable within a group): group b is entries
// first[b] to first[b + 1] - 1.
constexpr std::size_t NAME_COUNT = std::size(MORE_NAMES) + 96;
struct NamesByFirstByte {
    NamedCharacter entries[NAME_COUNT]{};
    std::size_t first[129]{};
};
constexpr NamesByFirstByte NAMES_BY_FIRST_BYTE = [] {
    NamedCharacter all[NAME_COUNT]{};
    for (std::size_t i = 0; i < std::size(MORE_NAMES); ++i) all[i] = MORE_NAMES[i];
    for (std::size_t n = 0; n < 96; ++n)
        all[std::size(MORE_NAMES) + n] = NamedCharacter{LATIN1_NAMES[n], static_cast<char32_t>(160 + n)};
    NamesByFirstByte table{};
    std::size_t at = 0;
    for (std::size_t byte = 0; byte < 128; ++byte) {
        table.first[byte] = at;
        for (const NamedCharacter& named : all)
            if (static_cast<unsigned char>(named.name[0]) == byte) table.entries[at++] = named;
    }
    table.first[128] = at;
    return table;
}();

// The character of the longest name that text begins with (text follows
// the "&"); sets length to the name's length, 0 when none.
char32_t named_character(std::string_view text, std::size_t& length) {
    length = 0;
    char32_t found = 0;
    if (text.empty() || static_cast<unsigned char>(text[0]) >= 128) return 0;
    // MORE_NAMES first: of two names of one length the first found counts,
    // and "mu" there is the Greek letter.
    const auto byte = static_cast<unsigned char>(text[0]);
    for (std::size_t i = NAMES_BY_FIRST_BYTE.first[byte]; i < NAMES_BY_FIRST_BYTE.first[byte + 1]; ++i) {
        const NamedCharacter& named = NAMES_BY_FIRST_BYTE.entries[i];
        const std::string_view name(named.name);
        if (name.size() > length && text.substr(0, name.size()) == name) {
            length = name.size();
            found = named.character;
        }
    }
    return found;
}

// The number of a numeric reference at text (which follows "&#"); sets
// length to the bytes it takes, 0 when there is none.
char32_t numeric_character(std::string_view text, std::size_t& length) {
    length = 0;
    const bool hex = !text.empty() && (text[0] == 'x' || text[0] == 'X');
    std::size_t i = hex ? 1 : 0;
    const std::size_t first = i;
    unsigned long value = 0;
    for (; i < text.size() && i - first < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int digit;
        if (is_digit(c))
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
    }
    if (i == first || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    length = i;
    return static_cast<char32_t>(value);
}

}  // namespace

std::size_t decode_reference(std::string_view text, char32_t& character) {
    if (text.empty() || text[0] != '&') return 0;
    std::size_t length = 0;
    std::size_t begin = 1;
    if (begin < text.size() && text[begin] == '#') {
        ++begin;
        character = numeric_character(text.substr(begin), length);
    } else {
        character = named_character(text.substr(begin), length);
    }
    if (length == 0) return 0;
    std::size_t end = begin + length;
    if (end < text.size() && text[end] == ';') ++end;
    return end;
}

std::string decode_references_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', i)) {
        out.append(text.substr(i, amp - i));
        char32_t character = 0;
        const std::size_t length = decode_reference(text.substr(amp), character);
        if (length == 0) {
            out.push_back('&');
            i = amp + 1;
        } else {
            append_utf8(out, character);
            i = amp + length;
        }
    }
    out.append(text.substr(i));
    return out;
}

void convert_entities_in_place(std::string& word, int max_word_limit) {
    if (std::memchr(word.data(), '&', word.size()) == nullptr) return;
    word = convert_entities(word, max_word_limit);
}

}  // namespace fyndo
