// indexfile/property_records.h — the property records that follow a file
// record in the index file: the index writer and the merge write them, the
// loaders skip them, a search reads the values it displays, the dump lists
// them.
#pragma once

#include "indexing/doc_properties.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace fyndo {

class IndexFile;

// A stored value has a 16-bit length: longer values keep their first
// MAX_PROPERTY_LENGTH bytes.
constexpr std::size_t MAX_PROPERTY_LENGTH = 32767;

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

}  // namespace fyndo
