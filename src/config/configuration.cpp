// config/configuration.cpp — applying configuration files to the settings.
#include "config/configuration.h"

#include "config/replace_rules.h"
#include "config/settings.h"
#include "indexing/stop_words.h"
#include "sources/data_source.h"
#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fyndo {

namespace {

// Lines are read with room for this many characters; a longer line is read
// in pieces of this size, each handled and numbered as a line of its own.
constexpr std::size_t CONFIG_LINE_ROOM = MAX_LINE_LENGTH;

// Reads one line, or one piece of a long line, including its line end.
// False at the end of the file when nothing was read.
bool read_config_line(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    while (line.size() < CONFIG_LINE_ROOM && (c = std::getc(file)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

// What one file's lines act on, and what they did.
struct ConfigReading {
    bool dirs_given_at_start;
    bool index_files_given_at_start;
    bool verbosity_given;
    bool added_dirs = false;
    bool added_index_files = false;
};

// Values of a list directive: the tokens after the first occurrence of its
// name anywhere in the line; false when the name is not there.
bool list_values(std::string_view line, std::string_view name, StringList& values) {
    std::size_t at = find_nocase(line, name);
    if (at == std::string_view::npos) return false;
    values = value_tokens(line, at + name.size());
    return true;
}

void declare_meta_name(const std::string& name, bool as_property) {
    std::string folded = name;
    fold_lower_in_place(folded);
    if (lookup_meta_name(folded) == 1 && settings.meta_names.size() >= static_cast<std::size_t>(MAX_META_NAMES))
        fatal_error("Too many meta names (at most 126).");
    add_meta_name(folded, as_property);
}

// The general directive tests, in order.  True when one of them took the line.
bool apply_general_directive(std::string_view line, ConfigReading& reading) {
    StringList values;
    if (list_values(line, "IndexDir", values)) {
        if (!reading.dirs_given_at_start) {
            for (const std::string& v : values) string_list_append(settings.index_dirs, v);
            if (!values.empty()) reading.added_dirs = true;
        }
        return true;
    }
    if (list_values(line, "NoContents", values)) {
        for (const std::string& v : values) string_list_append(settings.no_contents_suffixes, v);
        return true;
    }
    if (list_values(line, "IndexFile", values)) {
        if (!reading.index_files_given_at_start) {
            for (const std::string& v : values) string_list_append(settings.index_files, v);
            if (!values.empty()) reading.added_index_files = true;
        }
        return true;
    }

    struct NumberDirective {
        const char* name;
        int* field;
    };
    const NumberDirective numbers[] = {
        {"IndexReport", reading.verbosity_given ? nullptr : &settings.verbosity},
        {"MinWordLimit", &settings.min_word_limit},
        {"IndexComments", &settings.index_comments},
        {"MaxWordLimit", &settings.max_word_limit},
    };
    for (const NumberDirective& d : numbers) {
        if (std::optional<std::string> value = directive_value(line, d.name)) {
            if (d.field) *d.field = leading_number(*value);
            return true;
        }
    }

    struct SetDirective {
        const char* name;
        CharacterSet* field;
    };
    const SetDirective sets[] = {
        {"WordCharacters", &settings.word_characters},
        {"BeginCharacters", &settings.begin_characters},
        {"EndCharacters", &settings.end_characters},
        {"IgnoreLastChar", &settings.ignore_last_char},
        {"IgnoreFirstChar", &settings.ignore_first_char},
    };
    for (const SetDirective& d : sets) {
        if (std::optional<std::string> value = directive_value(line, d.name)) {
            d.field->assign(*value);
            return true;
        }
    }

    if (list_values(line, "ReplaceRules", values)) {
        for (const std::string& v : values) string_list_append(settings.replace_rules, v);
        validate_replace_rules();
        return true;
    }
    if (std::optional<std::string> value = directive_value(line, "FollowSymLinks")) {
        settings.follow_symlinks = contains_nocase(*value, "yes");
        return true;
    }

    struct TextDirective {
        const char* name;
        std::string* field;
    };
    const TextDirective texts[] = {
        {"IndexName", &settings.index_name},
        {"IndexDescription", &settings.index_description},
        {"IndexPointer", &settings.index_pointer},
        {"IndexAdmin", &settings.index_admin},
    };
    for (const TextDirective& d : texts) {
        if (std::optional<std::string> value = directive_value(line, d.name)) {
            *d.field = std::move(*value);
            return true;
        }
    }

    struct FlagDirective {
        const char* name;
        bool* field;
    };
    const FlagDirective flags[] = {
        {"UseStemming", &settings.use_stemming},
        {"IgnoreTotalWordCountWhenRanking", &settings.ignore_total_word_count},
    };
    for (const FlagDirective& d : flags) {
        if (std::optional<std::string> value = directive_value(line, d.name)) {
            *d.field = contains_nocase(*value, "yes");
            return true;
        }
    }

    if (list_values(line, "MetaNames", values)) {
        for (const std::string& v : values) declare_meta_name(v, false);
        return true;
    }
    if (list_values(line, "PropertyNames", values)) {
        for (const std::string& v : values) declare_meta_name(v, true);
        return true;
    }
    if (list_values(line, "IgnoreWords", values)) {
        for (const std::string& v : values) {
            if (contains_nocase(v, "FyndoDefault"))
                add_builtin_stop_words();
            else
                add_stop_word(v);
        }
        return true;
    }
    if (list_values(line, "IgnoreLimit", values)) {
        if (values.size() > 0) settings.ignore_limit_percent = leading_number(values[0]);
        if (values.size() > 1) settings.ignore_limit_count = leading_number(values[1]);
        return true;
    }
    if (list_values(line, "IndexVerbose", values)) {
        settings.verbosity = !values.empty() && contains_nocase(values[0], "yes") ? 3 : 0;
        return true;
    }
    return false;
}

}  // namespace

void read_configuration(const std::string& file_name, bool& dirs_given, bool& index_files_given,
                        bool verbosity_given) {
    std::FILE* file = is_regular_file(file_name) ? std::fopen(file_name.c_str(), "r") : nullptr;
    if (!file) fatal_error("Couldn't open the configuration file \"" + file_name + "\".");

    ConfigReading reading{dirs_given, index_files_given, verbosity_given};
    bool bad_line_seen = false;
    int line_number = 0;
    std::string raw;
    while (read_config_line(file, raw)) {
        ++line_number;
        // The line's text ends at its first 0 byte.
        const std::string line(until_zero(raw));
        const bool cut_at_zero = line.size() < raw.size();
        if (!line.empty() && (line[0] == '#' || line[0] == '\n')) continue;
        if (apply_general_directive(line, reading)) continue;
        if (settings.selected_source->handle_config_line(line)) continue;
        std::printf("Bad directive on line #%d: ", line_number);
        std::fwrite(line.data(), 1, line.size(), stdout);
        // A line cut at a 0 byte has lost its line end; the report keeps one.
        if (cut_at_zero && (line.empty() || line.back() != '\n')) std::putchar('\n');
        bad_line_seen = true;
    }
    std::fclose(file);
    if (bad_line_seen) std::exit(1);
    if (reading.added_dirs) dirs_given = true;
    if (reading.added_index_files) index_files_given = true;
}

}  // namespace fyndo
