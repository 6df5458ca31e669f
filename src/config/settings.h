// config/settings.h — the record of tunable behaviour of a run.
// A Settings value starts with the defaults; the driver builds one per run,
// the command line changes some fields and the configuration files the
// rest, and every subsystem is handed it (by const reference where it only
// reads).  The declared meta names live here too, in a MetaNameTable.
#pragma once

#include <cstddef>

#include "config/replace_rules.h"
#include "support/support.h"

#include <string>
#include <string_view>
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

// The meta names declared so far, in declaration order, and the number the
// next new name gets.  Each table numbers its names on its own: the first
// name is 2, and no number is a multiple of 128 (the numbering readers of
// an index file's meta-name line use).  The table puts no cap on its size:
// whoever declares names checks MAX_META_NAMES.
class MetaNameTable {
public:
    using const_iterator = std::vector<MetaNameEntry>::const_iterator;

    // Declares one name (folded to lower case): a new name is appended with
    // the next number; a known name only gains the kind (a property name
    // stays property only until it is also declared searchable).  Returns
    // its number.
    int add(std::string_view name, bool as_property);

    // Takes in a (folded) name as another table or index file declared it: a new
    // name keeps both kinds, a known one becomes a property if either side
    // is one, and stays property only if both sides are.  Returns its number.
    int unite(const MetaNameEntry& other);

    // The number of the entry with exactly this (lower-case) name, or 1.
    int lookup(std::string_view name) const;

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const MetaNameEntry& operator[](std::size_t i) const { return entries_[i]; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    MetaNameEntry* find(const std::string& folded);
    MetaNameEntry& append(std::string folded, bool is_property, bool property_only);

    std::vector<MetaNameEntry> entries_;
    int next_number_ = 2;
};

// The default character sets, byte for byte (constants the compiler builds).
extern const std::string_view DEFAULT_WORD_CHARACTERS;   // 108 bytes
extern const std::string_view DEFAULT_BEGIN_CHARACTERS;  // 110 bytes
extern const std::string_view DEFAULT_END_CHARACTERS;    // 112 bytes

// How documents' bytes are read (DocumentEncoding): one byte a character
// as today's indexes are made, or UTF-8 with every script's letters.
enum class DocumentEncoding : unsigned char { Windows1252, Utf8 };

// One FileFilter line: a file whose name ends in suffix is read through
// program, run with arguments ("%s" in them stands for the file's path,
// which is appended when none holds it).
struct FileFilter {
    std::string suffix;
    std::string program;
    StringList arguments;
};

// Settings{} holds the defaults.
struct Settings {
    StringList index_dirs;            // IndexDir; -i
    StringList index_files;           // IndexFile; -f, -M, -D
    StringList no_contents_suffixes;  // NoContents
    int verbosity = 3;                // IndexReport, IndexVerbose; -v
    int indexing_threads = 0;         // -j; 0: one per processor the process may use
    int min_word_limit = 1;           // MinWordLimit
    int index_comments = 1;           // IndexComments
    int max_word_limit = 40;          // MaxWordLimit
    CharacterSet word_characters{DEFAULT_WORD_CHARACTERS};    // WordCharacters
    CharacterSet begin_characters{DEFAULT_BEGIN_CHARACTERS};  // BeginCharacters
    CharacterSet end_characters{DEFAULT_END_CHARACTERS};      // EndCharacters
    CharacterSet ignore_last_char{";.,')\""};                // IgnoreLastChar
    CharacterSet ignore_first_char{"('\""};                  // IgnoreFirstChar
    ReplaceRules replace_rules;       // ReplaceRules
    bool follow_symlinks = false;     // FollowSymLinks; -l
    std::string index_name;           // IndexName
    std::string index_description;    // IndexDescription
    std::string index_pointer;        // IndexPointer
    std::string index_admin;          // IndexAdmin
    bool use_stemming = false;        // UseStemming
    DocumentEncoding document_encoding = DocumentEncoding::Windows1252;  // DocumentEncoding
    bool ignore_accents = false;      // IgnoreAccents (documents read as UTF-8)
    std::string stemming_language;    // StemmingLanguage, as libstemmer names it (documents read as UTF-8)
    std::vector<FileFilter> file_filters;  // FileFilter, in the order given
    int filter_time_limit = 30;       // FilterTimeLimit, seconds
    bool binary_files_name_only = false;  // BinaryFiles name-only
    bool word_positions = false;      // WordPositions: the positions file beside the index
    // IndexMemory: the bytes the word table may take before its words go
    // to a sorted run in a temporary beside the index.
    std::size_t index_memory = std::size_t{1} << 30;
    bool ignore_total_word_count = false;  // IgnoreTotalWordCountWhenRanking
    MetaNameTable meta_names;         // MetaNames, PropertyNames (declaration order)
    StringList ignore_words;          // IgnoreWords, in order (FyndoDefault: the built-in list)
    int ignore_limit_percent = 99;    // IgnoreLimit, first value
    int ignore_limit_count = 10000;   // IgnoreLimit, second value
    std::string result_delimiter;     // -d
    bool delimiter_given = false;     // -d
};

}  // namespace fyndo
