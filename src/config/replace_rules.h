// config/replace_rules.h — rewriting the paths stored in an index file,
// and the compiled patterns it shares with the file rules.
// ReplaceRules lines append operation words (replace, append, prepend,
// remove) to one flat list; the list is validated after each line and
// applied to every document path when the file records are written.  Every
// pattern is compiled once, when the line that completes it is read.
#pragma once

#include "support/support.h"

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// A POSIX extended pattern (case-sensitive, unanchored), compiled once.  Its
// text ends at its first 0 byte.  A pattern that does not compile, or whose
// compiling or matching could run for minutes, is invalid and matches
// nothing.
class Pattern {
public:
    explicit Pattern(std::string_view text);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool valid() const { return valid_; }
    // The compiled form; null when invalid.
    const regex_t* regex() const { return valid_ ? &regex_ : nullptr; }
    // Some part of text (up to its first 0 byte) matches.
    bool matches(std::string_view text) const;

private:
    bool valid_ = false;
    regex_t regex_{};
};

// The operation words of the ReplaceRules lines, in order, with the patterns
// the application uses compiled.  Copies share the compiled patterns.
class ReplaceRules {
public:
    // Appends the words of one ReplaceRules line, then checks every
    // "replace" pattern not checked before: an invalid one throws
    // Error::illegal_pattern (the run ends with "Illegal regular expression
    // <pattern>" on standard output and status 0).  The check takes a word
    // holding "append" or "prepend" to skip its one argument before the
    // "replace" test is made.
    void add_line(const StringList& words);

    // Runs the rules over path, operation by operation in list order; a word
    // is tried as replace, append, prepend, then remove.  An operation whose
    // result would pass 1999 characters leaves the text as it was before it.
    std::string apply(std::string_view path) const;

    const StringList& words() const { return words_; }

private:
    // The pattern the application uses at word position `at`, compiled.
    const Pattern& pattern_at(std::size_t at);

    StringList words_;
    std::size_t checked_ = 0;  // where the check goes on with the next line
    std::size_t applied_ = 0;  // where the application walk compiling patterns goes on
    // By word position: the patterns of replace and remove; null elsewhere.
    std::vector<std::shared_ptr<const Pattern>> patterns_;
};

// Replaces every match of pattern by replacement, left to right; searches
// after the first treat the position as no line start.  An empty match
// inserts the replacement and steps over one byte.  An invalid pattern, or a
// result that would grow past 1999 characters, gives text back.
std::string regex_replace(std::string_view text, const Pattern& pattern, std::string_view replacement);

}  // namespace fyndo
