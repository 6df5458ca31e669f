// search/properties.h — document properties: the META values of names
// declared with PropertyNames.  Indexing collects them per document, the
// index writer stores them after each file record, a search prints the
// ones named with -p at the end of each hit line, and the merge renumbers
// and copies them.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

class IndexFile;

struct DocProperty {
    int number = 0;      // meta-name number of the property's name
    std::string value;
};
// A document's properties in list order: the most recently added first.
using PropertyList = std::deque<DocProperty>;

// A stored value has a 16-bit length: longer values keep their first
// MAX_PROPERTY_LENGTH bytes.
constexpr std::size_t MAX_PROPERTY_LENGTH = 32767;
// The -p display list holds at most this many names.
constexpr std::size_t MAX_DISPLAY_PROPERTIES = 50;

// Puts a new property at the front of the list.
void add_file_property(PropertyList& list, int number, std::string_view value);
void free_file_properties(PropertyList& list);
// Writes the list in list order as property records (empty values left out),
// then the terminating 16-bit 0.
void write_file_properties(const PropertyList& list, std::FILE* out);
// Reads one property record.  Number 0 when the records end: at the
// terminating 0, and also at a negative number or length or at the end of
// the file (a damaged file reads as ending there).  With a wanted number
// other than 0, a record of another number has its value skipped.
struct PropertyRecord {
    int number = 0;
    std::string value;   // empty when skipped; cut at its first 0 byte
};
PropertyRecord read_property_record(IndexFile& file, int wanted_number);
// With a list: empties it and reads every record of the file (front insertion);
// without: skips every record.
void read_file_properties(PropertyList* list, IndexFile& file);
// The value of the first record with the wanted number, reading from position.
std::string find_file_property(int wanted_number, long position, IndexFile& file);
// Renumbers through (old, new) pairs; the first matching pair wins.
void remap_property_ids(PropertyList& list, const std::vector<std::pair<int, int>>& mapping);

// The -p display list (at most 50 names).
void add_display_property(const std::string& name);
// Prints the "# DocProperty %d: %s" lines and fixes the numbers for this
// index file: a name must be declared process-wide (else fatal "Unknown
// property name"), and the number used to read this file is the name's
// number in this file's own meta-name line (none: the values print empty).
void resolve_display_properties(IndexFile& file);
// Appends each display value to the hit line: ` "value"` (newline shown as
// a space, double quote as &quot;), or the delimiter and the value in
// delimiter mode.
void print_hit_properties(long position, IndexFile& file);
// Empties the display list (tests).
void clear_display_properties();

}  // namespace fyndo
