// indexfile/property_records.cpp — writing and reading the property records
// of a file record.
#include "indexfile/property_records.h"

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

}  // namespace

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

}  // namespace fyndo
