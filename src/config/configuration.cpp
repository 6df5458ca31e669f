// config/configuration.cpp — applying configuration files to the settings.
#include "config/configuration.h"

#include "config/replace_rules.h"
#include "config/settings.h"
#include "support/language_stemmer.h"
#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fyndo {

namespace {

// Lines are read with room for this many characters; a longer line is read
// in pieces of this size, each handled and numbered as a line of its own.
constexpr std::size_t CONFIG_LINE_ROOM = MAX_LINE_LENGTH;

// What one file's lines act on, and what they did.
struct ConfigReading {
    Settings& settings;
    bool dirs_given_at_start;
    bool index_files_given_at_start;
    bool verbosity_given;
    bool added_dirs = false;
    bool added_index_files = false;
};

void declare_meta_name(Settings& settings, const std::string& name, bool as_property) {
    std::string folded = name;
    fold_lower_in_place(folded);
    if (settings.meta_names.lookup(folded) == 1 && settings.meta_names.size() >= static_cast<std::size_t>(MAX_META_NAMES))
        fatal_error("Too many meta names (at most 126).");
    settings.meta_names.add(folded, as_property);
}

void append_all(StringList& list, const StringList& values) {
    for (const std::string& v : values) string_list_append(list, v);
}

// The list directives' effects.
void take_index_dirs(const StringList& values, ConfigReading& reading) {
    if (reading.dirs_given_at_start) return;
    append_all(reading.settings.index_dirs, values);
    if (!values.empty()) reading.added_dirs = true;
}
void take_no_contents(const StringList& values, ConfigReading& reading) {
    append_all(reading.settings.no_contents_suffixes, values);
}
void take_index_files(const StringList& values, ConfigReading& reading) {
    if (reading.index_files_given_at_start) return;
    append_all(reading.settings.index_files, values);
    if (!values.empty()) reading.added_index_files = true;
}
void take_replace_rules(const StringList& values, ConfigReading& reading) {
    reading.settings.replace_rules.add_line(values);
}
void take_meta_names(const StringList& values, ConfigReading& reading) {
    for (const std::string& v : values) declare_meta_name(reading.settings, v, false);
}
void take_property_names(const StringList& values, ConfigReading& reading) {
    for (const std::string& v : values) declare_meta_name(reading.settings, v, true);
}
void take_ignore_words(const StringList& values, ConfigReading& reading) {
    append_all(reading.settings.ignore_words, values);
}
void take_ignore_limit(const StringList& values, ConfigReading& reading) {
    if (values.size() > 0) reading.settings.ignore_limit_percent = leading_number(values[0]);
    if (values.size() > 1) reading.settings.ignore_limit_count = leading_number(values[1]);
}
void take_index_verbose(const StringList& values, ConfigReading& reading) {
    reading.settings.verbosity = !values.empty() && contains_nocase(values[0], "yes") ? 3 : 0;
}

// DocumentEncoding's value; false for a name it does not know.
bool take_document_encoding(std::string_view value, Settings& settings) {
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    auto equals_nocase = [](std::string_view a, std::string_view b) { return compare_nocase(a, b) == 0; };
    if (equals_nocase(value, "utf-8") || equals_nocase(value, "utf8")) {
        settings.document_encoding = DocumentEncoding::Utf8;
        return true;
    }
    if (equals_nocase(value, "windows-1252")) {
        settings.document_encoding = DocumentEncoding::Windows1252;
        return true;
    }
    return false;
}

// StemmingLanguage's value: a language libstemmer knows, in any case.
bool take_stemming_language(std::string_view value, Settings& settings) {
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    std::string name = stemming_language_name(value);
    if (name.empty()) return false;
    settings.stemming_language = std::move(name);
    return true;
}

// FileFilter's words: SUFFIX PROGRAM [ARGUMENT...].  A suffix given again
// gets the new filter in place of the old one.
bool take_file_filter(const StringList& values, Settings& settings) {
    if (values.size() < 2) return false;
    FileFilter filter{values[0], values[1], StringList(values.begin() + 2, values.end())};
    for (FileFilter& known : settings.file_filters)
        if (known.suffix == filter.suffix) {
            known = std::move(filter);
            return true;
        }
    settings.file_filters.push_back(std::move(filter));
    return true;
}

// FilterTimeLimit's value: a whole number of seconds above 0.
bool take_filter_time_limit(std::string_view value, Settings& settings) {
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    if (value.empty() || value.size() > 9) return false;
    for (char c : value)
        if (!is_digit(static_cast<unsigned char>(c))) return false;
    const int seconds = leading_number(value);
    if (seconds < 1) return false;
    settings.filter_time_limit = seconds;
    return true;
}

// IndexMemory's value: a number of bytes, or of kilobytes, megabytes or
// gigabytes with K, M or G after it (1024 each), at least 1K.
bool take_index_memory(std::string_view value, Settings& settings) {
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    unsigned shift = 0;
    if (!value.empty()) {
        switch (fold_lower(static_cast<unsigned char>(value.back()))) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: break;
        }
        if (shift) value.remove_suffix(1);
    }
    if (value.empty() || value.size() > 12) return false;
    std::size_t number = 0;
    for (char c : value) {
        if (!is_digit(static_cast<unsigned char>(c))) return false;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number > (std::size_t{1} << 40) >> shift) return false;
    number <<= shift;
    if (number < 1024) return false;
    settings.index_memory = number;
    return true;
}

// BinaryFiles's value: index (as any file) or name-only.
bool take_binary_files(std::string_view value, Settings& settings) {
    while (!value.empty() && is_space(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
    if (compare_nocase(value, "name-only") == 0) {
        settings.binary_files_name_only = true;
        return true;
    }
    if (compare_nocase(value, "index") == 0) {
        settings.binary_files_name_only = false;
        return true;
    }
    return false;
}

// How a directive takes a line: a list directive takes any line that holds
// its name and reads the tokens after it; the others take a line that begins
// with their name and has a value.
// A choice takes a line whose value it knows; a line with another value is
// a bad directive.  A command takes a line that begins with its name and a
// space, and reads the tokens after it; tokens it cannot use make the line
// a bad directive.
enum class Kind { List, Number, CharacterSet, Text, YesNo, Choice, Command };

// The field a directive of each kind sets; lists use take_list instead.
struct Directive {
    const char* name;
    Kind kind;
    int Settings::*number;
    CharacterSet Settings::*characters;
    std::string Settings::*text;
    bool Settings::*yes_no;
    void (*take_list)(const StringList& values, ConfigReading& reading);
    bool (*take_choice)(std::string_view value, Settings& settings) = nullptr;
    bool (*take_command)(const StringList& values, Settings& settings) = nullptr;
};

constexpr Directive list_directive(const char* name, void (*take)(const StringList&, ConfigReading&)) {
    return {name, Kind::List, nullptr, nullptr, nullptr, nullptr, take};
}
constexpr Directive number_directive(const char* name, int Settings::*field) {
    return {name, Kind::Number, field, nullptr, nullptr, nullptr, nullptr};
}
constexpr Directive character_set_directive(const char* name, CharacterSet Settings::*field) {
    return {name, Kind::CharacterSet, nullptr, field, nullptr, nullptr, nullptr};
}
constexpr Directive text_directive(const char* name, std::string Settings::*field) {
    return {name, Kind::Text, nullptr, nullptr, field, nullptr, nullptr};
}
constexpr Directive yes_no_directive(const char* name, bool Settings::*field) {
    return {name, Kind::YesNo, nullptr, nullptr, nullptr, field, nullptr};
}
constexpr Directive choice_directive(const char* name, bool (*take)(std::string_view, Settings&)) {
    return {name, Kind::Choice, nullptr, nullptr, nullptr, nullptr, nullptr, take};
}
constexpr Directive command_directive(const char* name, bool (*take)(const StringList&, Settings&)) {
    return {name, Kind::Command, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, take};
}

// The general directives in the order they are tried.
constexpr Directive GENERAL_DIRECTIVES[] = {
    list_directive("IndexDir", take_index_dirs),
    list_directive("NoContents", take_no_contents),
    list_directive("IndexFile", take_index_files),
    number_directive("IndexReport", &Settings::verbosity),
    number_directive("MinWordLimit", &Settings::min_word_limit),
    number_directive("IndexComments", &Settings::index_comments),
    number_directive("MaxWordLimit", &Settings::max_word_limit),
    character_set_directive("WordCharacters", &Settings::word_characters),
    character_set_directive("BeginCharacters", &Settings::begin_characters),
    character_set_directive("EndCharacters", &Settings::end_characters),
    character_set_directive("IgnoreLastChar", &Settings::ignore_last_char),
    character_set_directive("IgnoreFirstChar", &Settings::ignore_first_char),
    list_directive("ReplaceRules", take_replace_rules),
    yes_no_directive("FollowSymLinks", &Settings::follow_symlinks),
    text_directive("IndexName", &Settings::index_name),
    text_directive("IndexDescription", &Settings::index_description),
    text_directive("IndexPointer", &Settings::index_pointer),
    text_directive("IndexAdmin", &Settings::index_admin),
    yes_no_directive("UseStemming", &Settings::use_stemming),
    yes_no_directive("IgnoreTotalWordCountWhenRanking", &Settings::ignore_total_word_count),
    list_directive("MetaNames", take_meta_names),
    list_directive("PropertyNames", take_property_names),
    list_directive("IgnoreWords", take_ignore_words),
    list_directive("IgnoreLimit", take_ignore_limit),
    list_directive("IndexVerbose", take_index_verbose),
    choice_directive("DocumentEncoding", take_document_encoding),
    yes_no_directive("IgnoreAccents", &Settings::ignore_accents),
    choice_directive("StemmingLanguage", take_stemming_language),
    command_directive("FileFilter", take_file_filter),
    choice_directive("FilterTimeLimit", take_filter_time_limit),
    choice_directive("BinaryFiles", take_binary_files),
    yes_no_directive("WordPositions", &Settings::word_positions),
    choice_directive("IndexMemory", take_index_memory),
};

// Tries the general directives in order.  True when one of them took the line.
bool apply_general_directive(std::string_view line, ConfigReading& reading) {
    Settings& settings = reading.settings;
    for (const Directive& d : GENERAL_DIRECTIVES) {
        if (d.kind == Kind::List) {
            std::size_t at = find_nocase(line, d.name);
            if (at == std::string_view::npos) continue;
            d.take_list(value_tokens(line, at + std::strlen(d.name)), reading);
            return true;
        }
        if (d.kind == Kind::Command) {
            const std::size_t length = std::strlen(d.name);
            if (!begins_with_nocase(line, d.name) || line.size() <= length ||
                !is_space(static_cast<unsigned char>(line[length])))
                continue;
            return d.take_command(value_tokens(line, length), settings);
        }
        std::optional<std::string> value = directive_value(line, d.name);
        if (!value) continue;
        switch (d.kind) {
        case Kind::Number:
            // A verbosity given on the command line wins over IndexReport.
            if (!(d.number == &Settings::verbosity && reading.verbosity_given))
                settings.*d.number = leading_number(*value);
            break;
        case Kind::CharacterSet:
            (settings.*d.characters).assign(*value);
            break;
        case Kind::Text:
            settings.*d.text = std::move(*value);
            break;
        case Kind::YesNo:
            settings.*d.yes_no = contains_nocase(*value, "yes");
            break;
        case Kind::Choice:
            if (!d.take_choice(*value, settings)) return false;
            break;
        case Kind::List:
        case Kind::Command:
            break;
        }
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> general_directive_names() {
    std::vector<std::string> names;
    for (const Directive& d : GENERAL_DIRECTIVES) names.emplace_back(d.name);
    return names;
}

void read_configuration(Settings& settings, const std::string& file_name, const SourceDirectives& source_directives,
                        bool& dirs_given, bool& index_files_given, bool verbosity_given, RunListener& listener) {
    FilePtr file(is_regular_file(file_name) ? std::fopen(file_name.c_str(), "r") : nullptr);
    if (!file) fatal_error("Couldn't open the configuration file \"" + file_name + "\".");

    ConfigReading reading{settings, dirs_given, index_files_given, verbosity_given};
    bool bad_line_seen = false;
    int line_number = 0;
    std::string raw;
    while (read_line_piece(file.get(), raw, CONFIG_LINE_ROOM)) {
        ++line_number;
        // The line's text ends at its first 0 byte.
        const std::string line(until_zero(raw));
        const bool cut_at_zero = line.size() < raw.size();
        if (!line.empty() && (line[0] == '#' || line[0] == '\n')) continue;
        if (apply_general_directive(line, reading)) continue;
        if (source_directives && source_directives(line)) continue;
        // A line cut at a 0 byte has lost its line end; the report keeps one.
        if (cut_at_zero && (line.empty() || line.back() != '\n'))
            listener.bad_directive(line_number, line + '\n');
        else
            listener.bad_directive(line_number, line);
        bad_line_seen = true;
    }
    file.reset();
    // The bad lines are told already; the run ends with status 1.
    if (bad_line_seen) throw Error::bad_configuration();
    if (reading.added_dirs) dirs_given = true;
    if (reading.added_index_files) index_files_given = true;
}

}  // namespace fyndo
