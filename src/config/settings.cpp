// config/settings.cpp — defaults of the settings record and the meta-name table.
#include "config/settings.h"

namespace fyndo {

namespace {
// The 70 high bytes of the Windows-1252 code page shared by the default sets.
const std::string HIGH_LETTERS = [] {
    std::string s;
    for (int c = 0xC0; c <= 0xD6; ++c) s.push_back(static_cast<char>(c));
    s += "\xD8\x8C\x8A";
    for (int c = 0xD9; c <= 0xDD; ++c) s.push_back(static_cast<char>(c));
    s += "\x9F\xDE";
    for (int c = 0xE0; c <= 0xF6; ++c) s.push_back(static_cast<char>(c));
    s += "\xF8\x9C\x9A\xDF";
    for (int c = 0xF9; c <= 0xFF; ++c) s.push_back(static_cast<char>(c));
    s += "\xB8\xA1\xBF";
    return s;
}();

const char LOWER_LETTERS[] = "abcdefghijklmnopqrstuvwxyz";

}  // namespace

const std::string DEFAULT_WORD_CHARACTERS = std::string(LOWER_LETTERS) + HIGH_LETTERS + "&0123456789.";
const std::string DEFAULT_BEGIN_CHARACTERS = std::string(LOWER_LETTERS) + HIGH_LETTERS + "&0123456789" + "(\"'";
const std::string DEFAULT_END_CHARACTERS = std::string(LOWER_LETTERS) + "\\" + HIGH_LETTERS + ".0123456789,'\")";

namespace {
Settings default_settings() {
    Settings defaults;
    defaults.word_characters.assign(DEFAULT_WORD_CHARACTERS);
    defaults.begin_characters.assign(DEFAULT_BEGIN_CHARACTERS);
    defaults.end_characters.assign(DEFAULT_END_CHARACTERS);
    defaults.ignore_last_char.assign(";.,')\"");
    defaults.ignore_first_char.assign("('\"");
    return defaults;
}
}  // namespace

// Filled with the defaults before main runs (defined after the default sets
// above, so they exist by then): tests and the program start from the same
// state.
Settings settings = default_settings();

void reset_settings() {
    settings = default_settings();
}

MetaNameEntry* MetaNameTable::find(const std::string& folded) {
    for (MetaNameEntry& entry : entries_)
        if (entry.name == folded) return &entry;
    return nullptr;
}

MetaNameEntry& MetaNameTable::append(std::string folded, bool is_property, bool property_only) {
    MetaNameEntry entry;
    entry.name = std::move(folded);
    entry.number = next_number_++;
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
