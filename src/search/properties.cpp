// search/properties.cpp — the -p display list and the values it shows.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "indexfile/property_records.h"
#include "search/answer.h"
#include "search/evaluate.h"

namespace fyndo {

// The size is tested before the push, so the 50th name finds 49 and goes in, while the 51st finds
// 50 and is fatal.
void add_display_property(StringList& names, const std::string& name) {
    if (names.size() >= MAX_DISPLAY_PROPERTIES) fatal_error("Too many properties to display.");
    names.push_back(name);
}

DisplayList::DisplayList(const StringList& names) {
    // Here the whole list is already there, so exactly 50 names pass.
    if (names.size() > MAX_DISPLAY_PROPERTIES) fatal_error("Too many properties to display.");
    for (const std::string& name : names) properties_.push_back(DisplayProperty{name, 0});
}

// Must run for each index file before values() reads from it, since the numbers kept here belong
// to one file only.
void DisplayList::resolve(AnswerSink& sink, const IndexReader& reader, const StringList& meta_names) {
    int position = 0;
    for (DisplayProperty& property : properties_) {
        // Comes before the fold and the check, so an unknown name has already been reported when
        // the error is thrown.
        sink.doc_property(++position, property.name);
        fold_lower_in_place(property.name);
        if (!is_declared_meta_name(meta_names, property.name))
            throw Error::fatal("Unknown property name \"" + property.name + "\"", Error::Cause::unknown_property,
                               property.name);
        property.number = reader.file_meta_number(property.name);
    }
}

std::vector<std::string> DisplayList::values(long position, IndexFile& file) const {
    std::vector<std::string> values;
    values.reserve(properties_.size());
    // A name without a number still adds an empty string, which keeps the k-th value under the
    // k-th name.
    for (const DisplayProperty& property : properties_)
        values.push_back(property.number != 0 ? find_file_property(property.number, position, file) : std::string());
    return values;
}

}  // namespace fyndo
