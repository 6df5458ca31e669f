// indexing/html.cpp — structure bits, META fields and comment words.
// Everything here is plain text matching on one tag text: no nesting, no
// attribute parser; keywords and tag names are matched ignoring ASCII case.
#include "indexing/html.h"

#include "config/settings.h"
#include "indexing/doc_properties.h"
#include "indexing/parser.h"
#include "vocabulary/text_words.h"
#include "indexing/word_table.h"
#include "support/support.h"

#include <cstdint>
#include <iterator>

namespace fyndo {

namespace {

struct StructureRow {
    std::string_view name;
    int bit;
    bool set;
};

// Whole tag names; the heading rows ("h" and a digit) sit between /body
// and /em and are tested by their leading bytes.
constexpr StructureRow NAMED_ROWS_BEFORE_HEADINGS[] = {
    {"/title", STRUCT_TITLE, false}, {"title", STRUCT_TITLE, true}, {"/head", STRUCT_HEAD, false},
    {"head", STRUCT_HEAD, true},     {"/body", STRUCT_BODY, false}, {"body", STRUCT_BODY, true},
};
constexpr StructureRow NAMED_ROWS_AFTER_HEADINGS[] = {
    {"/em", STRUCT_EMPHASIS, false}, {"/strong", STRUCT_EMPHASIS, false}, {"em", STRUCT_EMPHASIS, true},
    {"strong", STRUCT_EMPHASIS, true}, {"b", STRUCT_EMPHASIS, true},      {"i", STRUCT_EMPHASIS, true},
    {"/b", STRUCT_EMPHASIS, false},    {"/i", STRUCT_EMPHASIS, false},
};

// A name of at most 8 bytes packed into one number, byte i in bits 8i to
// 8i+7, zero-padded (names hold no 0 byte, so equal numbers mean equal
// names).
constexpr std::uint64_t with_name_byte(std::uint64_t key, std::size_t at, unsigned char c) {
    return key | std::uint64_t{c} << (8 * at);
}

constexpr std::uint64_t pack_name(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        key = with_name_byte(key, i, static_cast<unsigned char>(name[i]));
    return key;
}

struct PackedRows {
    std::uint64_t before[std::size(NAMED_ROWS_BEFORE_HEADINGS)] = {};
    std::uint64_t after[std::size(NAMED_ROWS_AFTER_HEADINGS)] = {};
};

constexpr PackedRows PACKED_ROWS = [] {
    PackedRows packed;
    for (std::size_t i = 0; i < std::size(NAMED_ROWS_BEFORE_HEADINGS); ++i)
        packed.before[i] = pack_name(NAMED_ROWS_BEFORE_HEADINGS[i].name);
    for (std::size_t i = 0; i < std::size(NAMED_ROWS_AFTER_HEADINGS); ++i)
        packed.after[i] = pack_name(NAMED_ROWS_AFTER_HEADINGS[i].name);
    return packed;
}();

// The first two bytes of every name above and of the headings ("h" and a
// digit), in both cases, a name's end (white space, a 0 byte or the end of
// the text) standing as 0: PAIRS[first] holds the bit of each second byte
// a row can follow with.  A closing name is tested after its "/".
struct FirstPairs {
    std::uint64_t second[256][4] = {};
    constexpr void mark(unsigned char first, unsigned char next) {
        for (unsigned char a : {first, fold_upper(first)})
            for (unsigned char b : {next, fold_upper(next)}) second[a][b / 64] |= std::uint64_t{1} << (b % 64);
    }
    static constexpr unsigned char fold_upper(unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    }
    constexpr void mark(std::string_view name) {
        if (name[0] == '/') name.remove_prefix(1);
        mark(static_cast<unsigned char>(name[0]), name.size() > 1 ? static_cast<unsigned char>(name[1]) : 0);
    }
};

constexpr FirstPairs ROW_PAIRS = [] {
    FirstPairs pairs;
    for (const StructureRow& row : NAMED_ROWS_BEFORE_HEADINGS) pairs.mark(row.name);
    for (const StructureRow& row : NAMED_ROWS_AFTER_HEADINGS) pairs.mark(row.name);
    for (unsigned char digit = '0'; digit <= '9'; ++digit) pairs.mark('h', digit);
    return pairs;
}();

// Whether the tag's name (after a "/" that closes) may be a row's.
bool may_be_row(std::string_view tag) {
    if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
    if (tag.empty()) return false;
    const auto first = static_cast<unsigned char>(tag[0]);
    auto next = tag.size() > 1 ? static_cast<unsigned char>(tag[1]) : 0;
    if (is_space(next)) next = 0;
    return (ROW_PAIRS.second[first][next / 64] >> (next % 64)) & 1;
}

int apply_row(const StructureRow& row, int structure) {
    return row.set ? (structure | row.bit) : (structure & ~row.bit);
}

bool is_digit_char(char c) { return is_digit(static_cast<unsigned char>(c)); }

}  // namespace

int update_structure(std::string_view tag, int structure) {
    // The tag name runs to the first white-space byte (a 0 byte ends the
    // text).  No table name is longer than 7 bytes and the heading tests
    // read 3, so the first 8 bytes, folded to lower case, decide; a name of
    // 8 bytes or more can only be a heading.
    // Most tags are decided by the first two bytes of their name.
    if (!may_be_row(tag)) return structure;
    constexpr std::size_t LOOK = 8;
    char low[LOOK] = {};
    std::uint64_t key = 0;
    std::size_t n = 0;
    while (n < LOOK && n < tag.size()) {
        unsigned char c = static_cast<unsigned char>(tag[n]);
        if (c == 0 || is_space(c)) break;
        low[n] = static_cast<char>(fold_lower(c));
        key = with_name_byte(key, n++, fold_lower(c));
    }
    if (n < LOOK) {
        for (std::size_t i = 0; i < std::size(NAMED_ROWS_BEFORE_HEADINGS); ++i)
            if (key == PACKED_ROWS.before[i]) return apply_row(NAMED_ROWS_BEFORE_HEADINGS[i], structure);
    }
    if (n >= 3 && low[0] == '/' && low[1] == 'h' && is_digit_char(low[2])) return structure & ~STRUCT_HEADING;
    if (n >= 2 && low[0] == 'h' && is_digit_char(low[1])) return structure | STRUCT_HEADING;
    if (n < LOOK) {
        for (std::size_t i = 0; i < std::size(NAMED_ROWS_AFTER_HEADINGS); ++i)
            if (key == PACKED_ROWS.after[i]) return apply_row(NAMED_ROWS_AFTER_HEADINGS[i], structure);
    }
    return structure;
}

int meta_name_number(const Settings& settings, std::string_view tag, int* property_number) {
    if (property_number) *property_number = 0;
    std::size_t at = find_nocase(tag, "NAME");
    if (at == std::string_view::npos) return 1;
    std::size_t i = tag.find('=', at + 4);
    if (i == std::string_view::npos) return 1;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"')) ++i;
    std::string name;
    while (i < tag.size() && tag[i] != ' ' && tag[i] != '"' && name.size() < MAX_WORD_LENGTH)
        name.push_back(static_cast<char>(fold_lower(static_cast<unsigned char>(tag[i++]))));
    for (const MetaNameEntry& entry : settings.meta_names) {
        if (entry.name != name) continue;
        if (property_number && entry.is_property) *property_number = entry.number;
        return entry.property_only ? 1 : entry.number;
    }
    return 1;
}

int index_meta_content(DocumentParser& parser, std::string_view tag, int file_number, int structure,
                       FileEntry& document) {
    const Settings& settings = parser.settings();
    int property_number = 0;
    int meta_number = meta_name_number(settings, tag, &property_number);
    std::size_t at = find_nocase(tag, "CONTENT");
    if (at == std::string_view::npos) return 0;
    std::size_t quote = tag.find('"', at + 7);
    if (quote == std::string_view::npos) return 0;
    std::size_t start = quote + 1;
    if (property_number != 0) {
        std::size_t close = tag.find('"', start);
        if (close != std::string_view::npos)
            add_file_property(document.properties, property_number, tag.substr(start, close - start));
    }
    int count = 0;
    std::string word;
    walk_text_words(tag, start, settings, word, [&](std::string& w, std::size_t end) {
        ++count;
        if (parser.finisher().finish(w, META_CONTENT_WORD))
            parser.add_occurrence(w, file_number, 0, structure, meta_number);
        parser.word_passed(structure, meta_number);
        // The content ends at a double quote right after a word.
        return !(tag[end] == '"' && tag[end - 1] != '\\');
    });
    return count;
}

int index_comment_words(DocumentParser& parser, std::string_view tag, int file_number, int structure,
                        int meta_number) {
    const Settings& settings = parser.settings();
    const int comment_structure = structure | STRUCT_COMMENT;
    int count = 0;
    std::string word;
    walk_text_words(tag, 1, settings, word, [&](std::string& w, std::size_t) {
        ++count;
        if (parser.finisher().finish(w, COMMENT_WORD))
            parser.add_occurrence(w, file_number, 0, comment_structure, meta_number);
        parser.word_passed(comment_structure, meta_number);
        return true;
    });
    return count;
}

int handle_tag(DocumentParser& parser, std::string_view tag, int file_number, int& structure, int& meta_number,
               FileEntry& document) {
    tag = until_zero(tag);
    structure = update_structure(tag, structure);
    const bool declaration = !tag.empty() && tag[0] == '!';
    if (declaration && contains_nocase(tag, "META") &&
        (contains_nocase(tag, "START") || contains_nocase(tag, "END"))) {
        meta_number = contains_nocase(tag, "START") ? meta_name_number(parser.settings(), tag, nullptr) : 1;
        return 0;
    }
    if (!declaration) {
        // "NAME" and "META" can share two bytes ("NAMETA"), "CONTENT" none.
        constexpr std::size_t SHORTEST_META_TAG = 13;
        if (tag.size() >= SHORTEST_META_TAG && contains_nocase(tag, "META") && contains_nocase(tag, "NAME") &&
            contains_nocase(tag, "CONTENT"))
            return index_meta_content(parser, tag, file_number, structure, document);
        return 0;
    }
    if (parser.settings().index_comments) return index_comment_words(parser, tag, file_number, structure, 1);
    return 0;
}

}  // namespace fyndo
