// sources/file_rules.cpp — IndexOnly and FileRules lines, and the rule tests.
#include "sources/file_rules.h"

#include "config/replace_rules.h"
#include "sources/data_source.h"

namespace fyndo {

StringList index_only_suffixes;
StringList pathname_contains_rules;
StringList directory_contains_rules;
StringList filename_contains_rules;
StringList title_contains_rules;
StringList filename_is_rules;

namespace {

struct RulePhrase {
    const char* phrase;
    StringList* list;
};

// Tried in this order; the first phrase found anywhere in the line decides.
const RulePhrase rule_phrases[] = {
    {"pathname contains", &pathname_contains_rules},
    {"directory contains", &directory_contains_rules},
    {"filename contains", &filename_contains_rules},
    {"title contains", &title_contains_rules},
    {"filename is", &filename_is_rules},
};

void append_values(StringList& list, std::string_view line, std::size_t from) {
    for (std::string& value : value_tokens(line, from)) list.push_back(std::move(value));
}

}  // namespace

int fs_handle_config_line(const std::string& line_in) {
    std::string_view line = until_zero(line_in);
    constexpr std::string_view index_only = "IndexOnly";
    std::size_t at = find_nocase(line, index_only);
    if (at != std::string_view::npos) {
        append_values(index_only_suffixes, line, at + index_only.size());
        return 1;
    }
    if (!contains_nocase(line, "FileRules")) return 0;
    for (const RulePhrase& rule : rule_phrases) {
        std::string_view phrase = rule.phrase;
        at = find_nocase(line, phrase);
        if (at == std::string_view::npos) continue;
        append_values(*rule.list, line, at + phrase.size());
        return 1;
    }
    return 0;
}

bool pattern_matches(std::string_view text, const std::string& pattern) {
    const regex_t* regex = compiled_pattern(pattern);
    if (!regex) return false;
    std::string subject(until_zero(text));
    return regexec(regex, subject.c_str(), 0, nullptr, 0) == 0;
}

bool rule_list_matches(const StringList& list, std::string_view text) {
    for (const std::string& pattern : list)
        if (pattern_matches(text, pattern)) return true;
    return false;
}

bool title_allowed(std::string_view title) { return !rule_list_matches(title_contains_rules, title); }

void clear_file_rules() {
    for (StringList* list : {&index_only_suffixes, &pathname_contains_rules, &directory_contains_rules,
                             &filename_contains_rules, &title_contains_rules, &filename_is_rules})
        list->clear();
}

}  // namespace fyndo
