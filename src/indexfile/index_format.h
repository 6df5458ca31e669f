// indexfile/index_format.h — the index file, byte for byte (its writer is
// IndexWriter, index_writer.h).
//
// Sections, in order, with nothing between them:
//   1. header: twelve lines beginning with "#" (format line first);
//   2. offsets line: 135 fields "%016li" (SectionOffsetTable) and a newline;
//   3. word section: entries "word:" + per location four packed numbers
//      (file number, stored rank, structure bits, meta-name number) + a 0 byte,
//      in ascending word_order; stop words have no entry;
//   4. stop-word line (entry 132): each stop word and a space, then a newline;
//   5. file records (entry 133): "%s \"%s\" %d\n" (path, title, size), the
//      property records (16-bit number, 16-bit length, value, 0 byte; little
//      endian), and a 16-bit 0;
//   6. file-offsets line (entry 134): "%016li" per file record, then a newline;
//   7. meta-name line (entry 131): "name" + mark ("", "\"1", "\"2") + space
//      per declared name, then a newline.
// Packed number (written and read in indexfile/codec.h): base 128, most
// significant group first, high bit set on all groups but the last, then one
// pad byte 0x80.  No stored number is 0 or has its low seven bits all 0: file
// numbers skip multiples of 128 and such ranks are stored plus one.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

class FileList;

constexpr char FORMAT_LINE[] = "# FYNDO format 1.3";
constexpr char SECOND_FORMAT_LINE[] = "# Fyndora format 1.3";
constexpr char STEMMING_LINE_PREFIX[] = "# Stemming Applied:";
constexpr int SECTION_OFFSET_COUNT = 135;
constexpr int INDEX_CHARACTER_COUNT = 131;
constexpr int META_NAME_LINE_ENTRY = 131;
constexpr int STOP_WORD_LINE_ENTRY = 132;
constexpr int FILE_RECORDS_ENTRY = 133;
constexpr int FILE_OFFSETS_ENTRY = 134;
constexpr int OFFSET_FIELD_WIDTH = 16;
constexpr unsigned char PACKED_PAD_BYTE = 0x80;

// The fixed table of first bytes whose word groups the offsets address.
extern const std::array<unsigned char, INDEX_CHARACTER_COUNT> INDEX_CHARACTER_TABLE;
// Position of byte c in INDEX_CHARACTER_TABLE, or -1.
int index_character_position(unsigned char c);

// The positions of an index file's sections and word groups, as its offsets
// line holds them (0 when a section or group is absent).
using SectionOffsets = std::array<long, SECTION_OFFSET_COUNT>;

// Writes the 135 offset fields of an offsets line (no newline).
void write_offsets_fields(std::FILE* out, const SectionOffsets& offsets);
// The four numbers a word entry stores per location.
struct StoredLocation {
    unsigned long file_number;
    unsigned long rank;
    unsigned long structure;
    unsigned long meta_number;
};
// ignore_total_word_count: IgnoreTotalWordCountWhenRanking.
long location_rank(long occurrences, long spread_count, long file_word_count, long weight,
                   bool ignore_total_word_count);
std::string index_date_text();
// A document's path as its file record stores it.  The record line ends at
// a line end and its path at the first double quote, so a double quote is
// stored as %22 and a line end as %0A; and so that every stored path stands
// for one path only, a '%' that would otherwise read as the start of such an
// escape (a '%' followed by any number of "25", then "22" or "0A") is stored
// as %25.  Every other path, "%20" and "%25" alone included, is stored as it
// is.  Reading back: %22, %0A, and %25 before such a rest, stand for '"', a
// line end and '%'; everything else for itself.
std::string stored_path_form(std::string_view path);
std::string file_path_by_number(long file_number, const FileList& files);

}  // namespace fyndo
