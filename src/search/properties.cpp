// search/properties.cpp — property lists, their records in the index file,
// and the -p display list with its per-hit printing.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "search/index_loaders.h"
#include "support/support.h"

#include <cstdint>

namespace fyndo {

namespace {

void write_int16(int value, std::FILE* out) {
    std::uint16_t v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    std::putc(static_cast<int>(v & 0xFF), out);
    std::putc(static_cast<int>(v >> 8), out);
}

// A signed little-endian 16-bit field; false at the end of the file.
bool read_int16(IndexFile& file, int& value) {
    int low = file.get();
    int high = file.get();
    if (low < 0 || high < 0) return false;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    return true;
}

// Reads a record's number and length.  False when the records end here
// (number 0) or cannot be read sensibly (negative number or length, end of
// file); a negative length would send the next read backwards.
bool read_record_head(IndexFile& file, int& number, int& length) {
    if (!read_int16(file, number) || number <= 0) return false;
    return read_int16(file, length) && length >= 0;
}

struct DisplayProperty {
    std::string name;   // folded in place by the first resolve
    int number = 0;     // this index file's number for the name; 0: none
};

std::vector<DisplayProperty> display_properties;

}  // namespace

void add_file_property(PropertyList& list, int number, std::string_view value) {
    list.push_front(DocProperty{number, std::string(value)});
}

void free_file_properties(PropertyList& list) { PropertyList().swap(list); }

void write_file_properties(const PropertyList& list, std::FILE* out) {
    for (const DocProperty& p : list) {
        if (p.value.empty()) continue;
        std::size_t length = p.value.size() < MAX_PROPERTY_LENGTH ? p.value.size() : MAX_PROPERTY_LENGTH;
        write_int16(p.number, out);
        write_int16(static_cast<int>(length), out);
        std::fwrite(p.value.data(), 1, length, out);
        std::putc(0, out);
    }
    write_int16(0, out);
}

PropertyRecord read_property_record(IndexFile& file, int wanted_number) {
    PropertyRecord record;
    int number = 0, length = 0;
    if (!read_record_head(file, number, length)) return record;
    record.number = number;
    const std::size_t stored = static_cast<std::size_t>(length) + 1;
    if (wanted_number != 0 && number != wanted_number) {
        file.seek(file.tell() + static_cast<long>(stored));
        return record;
    }
    record.value.resize(stored);
    record.value.resize(file.read(&record.value[0], stored));
    record.value.resize(until_zero(record.value).size());
    return record;
}

void read_file_properties(PropertyList* list, IndexFile& file) {
    if (list) {
        list->clear();
        for (;;) {
            PropertyRecord record = read_property_record(file, 0);
            if (record.number == 0) return;
            add_file_property(*list, record.number, record.value);
        }
    }
    int number = 0, length = 0;
    while (read_record_head(file, number, length)) file.seek(file.tell() + length + 1L);
}

std::string find_file_property(int wanted_number, long position, IndexFile& file) {
    file.seek(position);
    for (;;) {
        PropertyRecord record = read_property_record(file, wanted_number);
        if (record.number == 0) return {};
        if (record.number == wanted_number) return record.value;
    }
}

void remap_property_ids(PropertyList& list, const std::vector<std::pair<int, int>>& mapping) {
    for (DocProperty& p : list) {
        for (const auto& pair : mapping) {
            if (pair.first == p.number) {
                p.number = pair.second;
                break;
            }
        }
    }
}

void add_display_property(const std::string& name) {
    if (display_properties.size() >= MAX_DISPLAY_PROPERTIES) fatal_error("Too many properties to display.");
    display_properties.push_back(DisplayProperty{name, 0});
}

void resolve_display_properties(IndexFile&) {
    int position = 0;
    for (DisplayProperty& property : display_properties) {
        std::printf("# DocProperty %d: %s\n", ++position, property.name.c_str());
        fold_lower_in_place(property.name);
        if (lookup_meta_name(property.name) == 1)
            fatal_error("Unknown property name \"" + property.name + "\"");
        property.number = file_meta_number(property.name);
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
