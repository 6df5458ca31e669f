// config/settings.cpp — defaults of the settings record and the meta-name table.
#include "config/settings.h"

#include <array>
#include <initializer_list>
#include <stdexcept>

namespace fyndo {

namespace {

template <std::size_t N>
using Bytes = std::array<char, N>;

// The 70 high bytes of the Windows-1252 code page shared by the default sets.
constexpr Bytes<70> HIGH_LETTERS = [] {
    // The runs add up to exactly 70: 23 + 3 + 5 + 2 + 23 + 4 + 7 + 3. One byte more would index
    // past the array and stop the compile; one fewer would leave a 0 byte at the end without any
    // error.
    Bytes<70> s{};
    std::size_t n = 0;
    auto add = [&](int c) { s[n++] = static_cast<char>(c); };
    for (int c = 0xC0; c <= 0xD6; ++c) add(c);
    for (int c : {0xD8, 0x8C, 0x8A}) add(c);
    for (int c = 0xD9; c <= 0xDD; ++c) add(c);
    for (int c : {0x9F, 0xDE}) add(c);
    for (int c = 0xE0; c <= 0xF6; ++c) add(c);
    for (int c : {0xF8, 0x9C, 0x9A, 0xDF}) add(c);
    for (int c = 0xF9; c <= 0xFF; ++c) add(c);
    for (int c : {0xB8, 0xA1, 0xBF}) add(c);
    return s;
}();

constexpr std::string_view LOWER_LETTERS = "abcdefghijklmnopqrstuvwxyz";

// The pieces one after the other; N is their total length (any other
// length does not compile).
template <std::size_t N>
constexpr Bytes<N> joined(std::initializer_list<std::string_view> pieces) {
    Bytes<N> s{};
    std::size_t n = 0;
    for (std::string_view piece : pieces)
        for (char c : piece) {
            // A throw reached while the compiler evaluates a constant is a compile error, so a
            // wrong N never gets as far as run time.
            if (n == N) throw std::length_error("joined: more bytes than the set holds");
            s[n++] = c;
        }
    if (n != N) throw std::length_error("joined: fewer bytes than the set holds");
    return s;
}

constexpr std::string_view HIGH(HIGH_LETTERS.data(), HIGH_LETTERS.size());

// 26 letters + 70 high bytes + 12 others make 108; the next two sets come to 26 + 70 + 14 = 110
// and 26 + 1 + 70 + 15 = 112.
constexpr Bytes<108> WORD_CHARACTERS = joined<108>({LOWER_LETTERS, HIGH, "&0123456789."});
constexpr Bytes<110> BEGIN_CHARACTERS = joined<110>({LOWER_LETTERS, HIGH, "&0123456789(\"'"});
constexpr Bytes<112> END_CHARACTERS = joined<112>({LOWER_LETTERS, "\\", HIGH, ".0123456789,'\")"});

}  // namespace

// The extern declarations in the header give these three views external linkage, which a constexpr
// at namespace scope lacks by default.
constexpr std::string_view DEFAULT_WORD_CHARACTERS(WORD_CHARACTERS.data(), WORD_CHARACTERS.size());
constexpr std::string_view DEFAULT_BEGIN_CHARACTERS(BEGIN_CHARACTERS.data(), BEGIN_CHARACTERS.size());
constexpr std::string_view DEFAULT_END_CHARACTERS(END_CHARACTERS.data(), END_CHARACTERS.size());

// The pointer leads into entries_, so it must not be kept across an append, which may move the
// entries.
MetaNameEntry* MetaNameTable::find(const std::string& folded) {
    for (MetaNameEntry& entry : entries_)
        if (entry.name == folded) return &entry;
    return nullptr;
}

MetaNameEntry& MetaNameTable::append(std::string folded, bool is_property, bool property_only) {
    MetaNameEntry entry;
    entry.name = std::move(folded);
    entry.number = next_number_++;
    // After 127 is given out the counter stands at 128 and is stepped over, so the 127th name gets
    // 129.
    if (next_number_ % 128 == 0) ++next_number_;
    entry.is_property = is_property;
    entry.property_only = property_only;
    entries_.push_back(std::move(entry));
    return entries_.back();
}

int MetaNameTable::add(std::string_view name, bool as_property) {
    std::string folded(name);
    fold_lower_in_place(folded);
    if (MetaNameEntry* entry = find(folded)) {
        // property_only is only ever cleared here: a name declared searchable first stays
        // searchable when PropertyNames repeats it, and the other order ends with the same two
        // flags.
        if (as_property)
            entry->is_property = true;
        else if (entry->is_property)
            entry->property_only = false;
        return entry->number;
    }
    return append(std::move(folded), as_property, as_property).number;
}

int MetaNameTable::unite(const MetaNameEntry& other) {
    if (MetaNameEntry* entry = find(other.name)) {
        entry->property_only = entry->property_only && other.property_only;
        entry->is_property = entry->is_property || other.is_property;
        // The number is this table's own and can differ from other.number.
        return entry->number;
    }
    return append(other.name, other.is_property, other.property_only).number;
}

int MetaNameTable::lookup(std::string_view name) const {
    for (const MetaNameEntry& entry : entries_)
        if (entry.name == name) return entry.number;
    return 1;
}

}  // namespace fyndo
