// config/replace_rules.h — rewriting the paths stored in an index file.
// ReplaceRules lines append operation words (replace, append, prepend,
// remove) to one flat list; the list is validated after each line and
// applied to every document path when the file records are written.
#pragma once

#include <string>
#include <string_view>

namespace fyndo {

// Checks every "replace" pattern of settings.replace_rules; an invalid one
// prints "Illegal regular expression %s\n" and ends the process with status 0.
void validate_replace_rules();
std::string apply_replace_rules(std::string_view path);
// Replaces every match of pattern (POSIX extended) by replacement.
std::string regex_replace(std::string_view text, std::string_view pattern, std::string_view replacement);

}  // namespace fyndo
