// indexing/doc_properties.h — a document's properties: the META values of
// names declared with PropertyNames.  Indexing collects them per document;
// the index writer stores them after the file record, and the merge reads
// them back and renumbers them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

struct DocProperty {
    int number = 0;      // meta-name number of the property's name
    std::string value;
};
// A document's properties in list order: the most recently added first.
// A vector: most documents have none, and an empty vector takes no
// storage (a run holds one list per file).
using PropertyList = std::vector<DocProperty>;

// Puts a new property at the front of the list.
void add_file_property(PropertyList& list, int number, std::string_view value);
void free_file_properties(PropertyList& list);
// Renumbers through (old, new) pairs; the first matching pair wins.
void remap_property_ids(PropertyList& list, const std::vector<std::pair<int, int>>& mapping);

}  // namespace fyndo
