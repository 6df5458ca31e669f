// sources/file_rules.cpp — IndexOnly and FileRules lines, and the rule tests.
#include "sources/file_rules.h"

#include "config/replace_rules.h"

namespace fyndo {

namespace {

// Turns a configuration line into entries of one FileRules list. The directive's name or phrase
// picks the list through a member pointer, and the values after it are appended, as plain suffixes
// for IndexOnly or as compiled patterns for the rest. any_matches later tries those patterns until
// one fits.
struct RulePhrase {
    const char* phrase;
    PatternList FileRules::*list;
};

// Tried in this order; the first phrase found anywhere in the line decides.
constexpr RulePhrase rule_phrases[] = {
    {"pathname contains", &FileRules::pathname_contains},
    {"directory contains", &FileRules::directory_contains},
    {"filename contains", &FileRules::filename_contains},
    {"title contains", &FileRules::title_contains},
    {"filename is", &FileRules::filename_is},
};

void append_values(StringList& list, std::string_view line, std::size_t from) {
    for (std::string& value : value_tokens(line, from)) list.push_back(std::move(value));
}

void append_values(PatternList& list, std::string_view line, std::size_t from) {
    for (const std::string& value : value_tokens(line, from)) list.add(value);
}

}  // namespace

int take_file_rule_line(FileRules& rules, const std::string& line_in) {
    std::string_view line = until_zero(line_in);
    constexpr std::string_view index_only = "IndexOnly";
    // Tested first and anywhere in the line, so a line that also holds "FileRules" is still taken
    // as IndexOnly.
    std::size_t at = find_nocase(line, index_only);
    if (at != std::string_view::npos) {
        append_values(rules.index_only_suffixes, line, at + index_only.size());
        return 1;
    }
    if (!contains_nocase(line, "FileRules")) return 0;
    for (const RulePhrase& rule : rule_phrases) {
        std::string_view phrase = rule.phrase;
        at = find_nocase(line, phrase);
        if (at == std::string_view::npos) continue;
        append_values(rules.*rule.list, line, at + phrase.size());
        return 1;
    }
    // A FileRules line without a known phrase changes nothing and counts as not taken.
    return 0;
}

// The two lists grow together, so a word and its compiled pattern have the same index.
void PatternList::add(const std::string& word) {
    words_.push_back(word);
    patterns_.push_back(std::make_shared<const Pattern>(word));
}

bool PatternList::any_matches(std::string_view text) const {
    for (const auto& pattern : patterns_)
        if (pattern->matches(text)) return true;
    return false;
}

bool FileRules::title_allowed(std::string_view title) const { return !title_contains.any_matches(title); }

}  // namespace fyndo
