// search/properties.cpp — property lists and their records (display side pending).
#include "search/properties.h"

#include "indexfile/index_file.h"
#include "support/support.h"

#include <cstdint>

namespace fyndo {

namespace {
void write_int16(int value, std::FILE* out) {
    std::uint16_t v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    std::putc(static_cast<int>(v & 0xFF), out);
    std::putc(static_cast<int>(v >> 8), out);
}
}  // namespace

void add_file_property(PropertyList& list, int number, std::string_view value) {
    list.insert(list.begin(), DocProperty{number, std::string(value)});
}

void free_file_properties(PropertyList& list) { PropertyList().swap(list); }

void write_file_properties(const PropertyList& list, std::FILE* out) {
    for (const DocProperty& p : list) {
        if (p.value.empty()) continue;
        write_int16(p.number, out);
        write_int16(static_cast<int>(p.value.size()), out);
        std::fwrite(p.value.data(), 1, p.value.size(), out);
        std::putc(0, out);
    }
    write_int16(0, out);
}

PropertyRecord read_property_record(IndexFile&, int) { return {}; }
void read_file_properties(PropertyList*, IndexFile&) {}
std::string find_file_property(int, long, IndexFile&) { return {}; }
void remap_property_ids(PropertyList&, const std::vector<std::pair<int, int>>&) {}
void add_display_property(const std::string&) {}
void resolve_display_properties(IndexFile&) {}
void print_hit_properties(long, IndexFile&) {}
void clear_display_properties() {}

}  // namespace fyndo
