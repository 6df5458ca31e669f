// search/properties.cpp — the -p display list and its per-hit printing.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/property_records.h"
#include "indexfile/index_reader.h"
#include "support/support.h"

#include <cstdio>
#include <vector>

namespace fyndo {

namespace {

struct DisplayProperty {
    std::string name;   // folded in place by the first resolve
    int number = 0;     // this index file's number for the name; 0: none
};

std::vector<DisplayProperty> display_properties;

}  // namespace

void add_display_property(const std::string& name) {
    if (display_properties.size() >= MAX_DISPLAY_PROPERTIES) fatal_error("Too many properties to display.");
    display_properties.push_back(DisplayProperty{name, 0});
}

void resolve_display_properties(const IndexReader& reader) {
    int position = 0;
    for (DisplayProperty& property : display_properties) {
        std::printf("# DocProperty %d: %s\n", ++position, property.name.c_str());
        fold_lower_in_place(property.name);
        if (lookup_meta_name(property.name) == 1)
            fatal_error("Unknown property name \"" + property.name + "\"");
        property.number = reader.file_meta_number(property.name);
    }
}

void print_hit_properties(long position, IndexFile& file) {
    for (const DisplayProperty& property : display_properties) {
        std::string value;
        if (property.number != 0) value = find_file_property(property.number, position, file);
        if (settings.delimiter_given)
            std::fputs(settings.result_delimiter.c_str(), stdout);
        else
            std::fputs(" \"", stdout);
        for (char c : value) {
            if (c == '\n')
                std::putchar(' ');
            else if (c == '"')
                std::fputs("&quot;", stdout);
            else
                std::putchar(c);
        }
        if (!settings.delimiter_given) std::putchar('"');
    }
}

void clear_display_properties() { display_properties.clear(); }

}  // namespace fyndo
