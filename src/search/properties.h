// search/properties.h — the -p display list: the document properties a
// search prints at the end of each hit line.  The property list of a
// document is in indexing/doc_properties.h, its records in the index file
// in indexfile/property_records.h.
#pragma once

#include <cstddef>
#include <string>

namespace fyndo {

class IndexFile;
class IndexReader;

// The -p display list holds at most this many names.
constexpr std::size_t MAX_DISPLAY_PROPERTIES = 50;

// The -p display list (at most 50 names).
void add_display_property(const std::string& name);
// Prints the "# DocProperty %d: %s" lines and fixes the numbers for this
// index file: a name must be declared process-wide (else fatal "Unknown
// property name"), and the number used to read this file is the name's
// number in this file's own meta-name line (none: the values print empty).
void resolve_display_properties(const IndexReader& reader);
// Appends each display value to the hit line: ` "value"` (newline shown as
// a space, double quote as &quot;), or the delimiter and the value in
// delimiter mode.
void print_hit_properties(long position, IndexFile& file);
// Empties the display list (tests).
void clear_display_properties();

}  // namespace fyndo
