// sources/file_rules.h — the file-system source's own directives, IndexOnly
// and FileRules, and the regular-expression tests the walk applies with them.
// Every rule list holds patterns (POSIX extended, case-sensitive, unanchored);
// a match excludes.  index_only_suffixes holds suffixes for suffix_listed.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>

namespace fyndo {

extern StringList index_only_suffixes;
extern StringList pathname_contains_rules;
extern StringList directory_contains_rules;
extern StringList filename_contains_rules;
extern StringList title_contains_rules;
extern StringList filename_is_rules;

// Unanchored, case-sensitive POSIX extended match; an invalid pattern never matches.
bool pattern_matches(std::string_view text, const std::string& pattern);
// Some pattern of list matches text; an empty list never matches.
bool rule_list_matches(const StringList& list, std::string_view text);
// False when some title_contains_rules pattern matches title.
bool title_allowed(std::string_view title);
// Empties the six lists (a fresh start for tests).
void clear_file_rules();

}  // namespace fyndo
