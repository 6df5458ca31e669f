// sources/file_rules.cpp — placeholder: no directives, no rules yet.
#include "sources/file_rules.h"

#include "sources/data_source.h"

namespace fyndo {

StringList index_only_suffixes;
StringList pathname_contains_rules;
StringList directory_contains_rules;
StringList filename_contains_rules;
StringList title_contains_rules;
StringList filename_is_rules;

bool pattern_matches(std::string_view, const std::string&) { return false; }
bool rule_list_matches(const StringList&, std::string_view) { return false; }
bool title_allowed(std::string_view) { return true; }
void clear_file_rules() {}
int fs_handle_config_line(const std::string&) { return 0; }

}  // namespace fyndo
