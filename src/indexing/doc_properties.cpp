// indexing/doc_properties.cpp — a document's property list.
#include "indexing/doc_properties.h"

namespace fyndo {

void add_file_property(PropertyList& list, int number, std::string_view value) {
    list.insert(list.begin(), DocProperty{number, std::string(value)});
}

// Swapping with an empty temporary gives up the storage as well; clear() would keep the capacity.
void free_file_properties(PropertyList& list) { PropertyList().swap(list); }

void remap_property_ids(PropertyList& list, const std::vector<std::pair<int, int>>& mapping) {
    for (DocProperty& p : list) {
        for (const auto& pair : mapping) {
            if (pair.first == p.number) {
                p.number = pair.second;
                // Without this, pairs (1, 2), (2, 3) would take number 1 on to 3 instead of 2.
                break;
            }
        }
    }
}

}  // namespace fyndo
