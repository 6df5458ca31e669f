// sources/file_rules.h — the file-system source's own directives, IndexOnly
// and FileRules, and the regular-expression tests the walk applies with them.
// Every rule list holds patterns (POSIX extended, case-sensitive, unanchored);
// a match excludes.  index_only_suffixes holds suffixes for suffix_listed.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>

namespace fyndo {

// What the IndexOnly and FileRules lines of the configuration say, in the
// order read.
struct FileRules {
    StringList index_only_suffixes;  // IndexOnly
    StringList pathname_contains;    // FileRules pathname contains
    StringList directory_contains;   // FileRules directory contains
    StringList filename_contains;    // FileRules filename contains
    StringList title_contains;       // FileRules title contains
    StringList filename_is;          // FileRules filename is

    // False when some title_contains pattern matches title.
    bool title_allowed(std::string_view title) const;
};

// Takes an IndexOnly or FileRules line into rules; nonzero when it was one.
int take_file_rule_line(FileRules& rules, const std::string& line);

// Unanchored, case-sensitive POSIX extended match; an invalid pattern never matches.
bool pattern_matches(std::string_view text, const std::string& pattern);
// Some pattern of list matches text; an empty list never matches.
bool rule_list_matches(const StringList& list, std::string_view text);

}  // namespace fyndo
