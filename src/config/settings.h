// config/settings.h — the one process-wide record of tunable behaviour.
// It starts with the defaults, the command line changes some fields and the
// configuration files the rest; every subsystem reads it by field name.
// The meta-name list and its number counter live here too.
#pragma once

#include "config/replace_rules.h"
#include "support/support.h"

#include <string>
#include <vector>

namespace fyndo {

// One declared meta name.  Numbers start at 2; 1 stands for plain text.
struct MetaNameEntry {
    std::string name;       // folded to ASCII lower case
    int number = 0;
    bool is_property = false;    // declared by PropertyNames
    bool property_only = false;  // declared by PropertyNames and never by MetaNames
};

// At most 126 meta names (numbers 2..127) can be stored in an index file.
constexpr int MAX_META_NAMES = 126;

struct Settings {
    StringList index_dirs;            // IndexDir; -i
    StringList index_files;           // IndexFile; -f, -M, -D
    StringList no_contents_suffixes;  // NoContents
    int verbosity = 3;                // IndexReport, IndexVerbose; -v
    int min_word_limit = 1;           // MinWordLimit
    int index_comments = 1;           // IndexComments
    int max_word_limit = 40;          // MaxWordLimit
    CharacterSet word_characters;     // WordCharacters
    CharacterSet begin_characters;    // BeginCharacters
    CharacterSet end_characters;      // EndCharacters
    CharacterSet ignore_last_char;    // IgnoreLastChar
    CharacterSet ignore_first_char;   // IgnoreFirstChar
    ReplaceRules replace_rules;       // ReplaceRules
    bool follow_symlinks = false;     // FollowSymLinks; -l
    std::string index_name;           // IndexName
    std::string index_description;    // IndexDescription
    std::string index_pointer;        // IndexPointer
    std::string index_admin;          // IndexAdmin
    bool use_stemming = false;        // UseStemming
    bool ignore_total_word_count = false;  // IgnoreTotalWordCountWhenRanking
    std::vector<MetaNameEntry> meta_names; // MetaNames, PropertyNames (declaration order)
    StringList ignore_words;          // IgnoreWords, in order (FyndoDefault: the built-in list)
    int ignore_limit_percent = 99;    // IgnoreLimit, first value
    int ignore_limit_count = 10000;   // IgnoreLimit, second value
    std::string result_delimiter;     // -d
    bool delimiter_given = false;     // -d
};

extern Settings settings;

// The default character sets, byte for byte.
extern const std::string DEFAULT_WORD_CHARACTERS;   // 108 bytes
extern const std::string DEFAULT_BEGIN_CHARACTERS;  // 110 bytes
extern const std::string DEFAULT_END_CHARACTERS;    // 112 bytes

// Puts every field back to its default, empties the meta-name list and resets
// the meta-number counter (the start of a process; also used by tests).
void reset_settings();

// Declares one meta name (folded to lower case): a new name is appended with
// the next number; a known name only gains the kind.  Returns its number.
// Index files read by a search add their names through here as well.
int add_meta_name(std::string_view name, bool as_property);

// The number of the entry with exactly this (lower-case) name, or 1.
int lookup_meta_name(std::string_view name);

// The process-wide counter that gives out meta-name numbers (0 at start).
extern int meta_name_counter;

}  // namespace fyndo
