// config/settings.cpp — defaults of the settings record and the meta-name list.
#include "config/settings.h"

namespace fyndo {

int meta_name_counter = 0;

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
    meta_name_counter = 0;
}

int add_meta_name(std::string_view name, bool as_property) {
    if (meta_name_counter < 2) meta_name_counter = 2;
    std::string folded(name);
    fold_lower_in_place(folded);
    for (MetaNameEntry& entry : settings.meta_names) {
        if (entry.name == folded) {
            if (as_property)
                entry.is_property = true;
            else if (entry.is_property)
                entry.property_only = false;
            return entry.number;
        }
    }
    MetaNameEntry entry;
    entry.name = std::move(folded);
    entry.number = meta_name_counter++;
    entry.is_property = as_property;
    entry.property_only = as_property;
    settings.meta_names.push_back(std::move(entry));
    return settings.meta_names.back().number;
}

int lookup_meta_name(std::string_view name) {
    for (const MetaNameEntry& entry : settings.meta_names)
        if (entry.name == name) return entry.number;
    return 1;
}

}  // namespace fyndo
