// search/properties.h — the -p display list: the document properties a
// search shows at the end of each hit line.  The property list of a
// document is in indexing/doc_properties.h, its records in the index file
// in indexfile/property_records.h.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fyndo {

class AnswerSink;
class IndexFile;
class IndexReader;

// The -p display list holds at most this many names.
constexpr std::size_t MAX_DISPLAY_PROPERTIES = 50;

// Appends a -p name to a display list (fatal "Too many properties to
// display." past 50 names).
void add_display_property(StringList& names, const std::string& name);

// The display list of one search.
class DisplayList {
public:
    DisplayList() = default;
    explicit DisplayList(const StringList& names);

    bool empty() const { return properties_.empty(); }
    // Reports the "# DocProperty" names and fixes the numbers for this index
    // file: a name must be one of the search's meta names (else fatal
    // "Unknown property name"), and the number used to read this file is the
    // name's number in this file's own meta-name line (none: the values are
    // empty).  The first file reports the names as given, later ones folded.
    void resolve(AnswerSink& sink, const IndexReader& reader, const StringList& meta_names);
    // The display values of the file record whose properties start at
    // position, in list order.
    std::vector<std::string> values(long position, IndexFile& file) const;

private:
    struct DisplayProperty {
        std::string name;  // folded in place by the first resolve
        int number = 0;    // this index file's number for the name; 0: none
    };
    std::vector<DisplayProperty> properties_;
};

}  // namespace fyndo
