// config/replace_rules.h — rewriting the paths stored in an index file.
// ReplaceRules lines append operation words (replace, append, prepend,
// remove) to one flat list; the list is validated after each line and
// applied to every document path when the file records are written.
// The compiled-pattern cache here is shared with the file rules.
#pragma once

#include <regex.h>

#include <string>
#include <string_view>

namespace fyndo {

// Checks every "replace" pattern of settings.replace_rules; an invalid one
// throws Error::illegal_pattern (the run ends with "Illegal regular
// expression <pattern>" on standard output and status 0).
// A word holding "append" or "prepend" skips its one argument before the
// "replace" test is made.
void validate_replace_rules();

// Runs the rule list over path, operation by operation in list order; a word
// is tried as replace, append, prepend, then remove.  An operation whose
// result would pass 1999 characters leaves the text as it was before it.
std::string apply_replace_rules(std::string_view path);

// Replaces every match of pattern (POSIX extended) by replacement, left to
// right; searches after the first treat the position as no line start.  An
// empty match inserts the replacement and steps over one byte.  An invalid
// pattern, or a result that would grow past 1999 characters, gives text back.
std::string regex_replace(std::string_view text, std::string_view pattern, std::string_view replacement);

// The pattern compiled once with REG_EXTENDED and kept for the whole run;
// null when it does not compile (remembered as such).  Matching through the
// kept copy gives the same answers as compiling it afresh.
const regex_t* compiled_pattern(std::string_view pattern);

}  // namespace fyndo
