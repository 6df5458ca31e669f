// sources/file_rules.h — the file-system source's own directives, IndexOnly
// and FileRules, and the regular-expression tests the walk applies with them.
// Every rule list holds patterns (POSIX extended, case-sensitive, unanchored),
// compiled as they are read; a match excludes.  index_only_suffixes holds
// suffixes for suffix_listed.
#pragma once

#include "config/replace_rules.h"
#include "support/support.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The patterns of one rule list in the order read, each compiled once.
// Copies share the compiled patterns.
class PatternList {
public:
    void add(const std::string& word);
    // Some pattern matches text; an empty list never matches, an invalid
    // pattern never does.
    bool any_matches(std::string_view text) const;
    bool empty() const { return patterns_.empty(); }
    const StringList& words() const { return words_; }

private:
    StringList words_;
    std::vector<std::shared_ptr<const Pattern>> patterns_;
};

// What the IndexOnly and FileRules lines of the configuration say, in the
// order read.
struct FileRules {
    StringList index_only_suffixes;  // IndexOnly
    PatternList pathname_contains;   // FileRules pathname contains
    PatternList directory_contains;  // FileRules directory contains
    PatternList filename_contains;   // FileRules filename contains
    PatternList title_contains;      // FileRules title contains
    PatternList filename_is;         // FileRules filename is

    // False when some title_contains pattern matches title.
    bool title_allowed(std::string_view title) const;
};

// Takes an IndexOnly or FileRules line into rules; nonzero when it was one.
int take_file_rule_line(FileRules& rules, const std::string& line);

}  // namespace fyndo
