// indexfile/index_dump.cpp — dumping an index file in readable form.
#include "indexfile/index_dump.h"

#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_reader.h"
#include "indexfile/property_records.h"
#include "support/support.h"

#include <cstdio>
#include <string>

namespace fyndo {

namespace {

constexpr std::size_t LINE_BUFFER = 2000;
constexpr std::size_t OFFSETS_LINE_BUFFER = 2161;

// The part of the file a position lies in, by the loaded section offsets.
const char* section_name(long position, long offsets_line, const IndexReader& reader) {
    if (position < offsets_line) return "the header";
    if (position <= offsets_line + 135 * 16) return "the offsets line";
    if (position < reader.offset(STOP_WORD_LINE_ENTRY)) return "the word section";
    if (position < reader.offset(FILE_RECORDS_ENTRY)) return "the stop-word line";
    if (position < reader.offset(FILE_OFFSETS_ENTRY)) return "the file records";
    if (position < reader.offset(META_NAME_LINE_ENTRY)) return "the file-offsets line";
    return "the meta-name line";
}

}  // namespace

inline void Dump::note_damage(long offset) {
    if (damage_offset_ < 0 || offset < damage_offset_) damage_offset_ = offset;
}

inline void Dump::print_byte(int c) {
    std::fputc(c, out_);
    last_printed_ = c;
}

// Prints a text as "%s" would: up to its first 0 byte.
inline void Dump::print_text(const std::string& text) {
    std::string_view shown = until_zero(text);
    std::fwrite(shown.data(), 1, shown.size(), out_);
    if (!shown.empty()) last_printed_ = static_cast<unsigned char>(shown.back());
}

inline void Dump::print_number_text(unsigned long value) {
    std::fprintf(out_, " %lu", value);
    last_printed_ = '0';
}

// At verbosity 4 a location shows its file's path: the record line up to the
// blank before its first double quote (the whole line, less its newline,
// when it has none).
inline void Dump::print_file_path(unsigned long file_number, long number_start) {
    IndexFile& file = reader_->file();
    long saved = file.tell();
    long after = 0;
    std::string line = reader_->file_record(static_cast<long>(file_number), &after);
    // A location naming a file the index does not hold.
    if (after < 0) note_damage(number_start);
    file.seek(saved);
    print_byte(' ');
    print_text(record_line_path(line));
}

inline void Dump::print_number(unsigned long value, long number_start, int field) {
    if (settings_.verbosity != 4) {
        print_number_text(value);
    } else if (field == 0) {
        print_file_path(value, number_start);
    } else if (field == 1) {
        print_number_text(value);
    }
}

// The word section, from just after the offsets line up to entry 132: each
// entry's word and colon as they stand, then its numbers, then a newline.
inline void Dump::decode_word_section() {
    IndexFile& file = reader_->file();
    const long word_end = reader_->offset(STOP_WORD_LINE_ENTRY);
    bool in_word = true;
    int field = 0;
    for (;;) {
        if (in_word && file.tell() == word_end) return;
        int c = file.get();
        if (c < 0) return note_damage(file.tell());
        if (in_word) {
            print_byte(c);
            if (c != ':') continue;
            in_word = false;
        }
        // c precedes a number: decode the number from the bytes after it.
        const long number_start = file.tell();
        PackedRead number = read_packed_number<PackedBound::wrap, PackedEnd::at_byte_reaching_end>(file, word_end);
        if (number.stop == PackedStop::file_end) return note_damage(file.tell());
        if (number.stop == PackedStop::region_end) {
            print_byte('\n');
            return;
        }
        if (number.stop == PackedStop::zero_byte) {
            print_byte('\n');
            in_word = true;
        }
        unsigned long value = number.value;
        if (value == 0) continue;
        print_number(value, number_start, field);
        field = (field + 1) % 4;
    }
}

// One line per property record: a tab, the number and the value in double
// quotes, a newline shown as a space and a double quote as &quot;.
inline void Dump::decode_property_records() {
    IndexFile& file = reader_->file();
    const long records_end = reader_->offset(FILE_OFFSETS_ENTRY);
    for (;;) {
        long start = file.tell();
        if (file.at_end()) return note_damage(start);
        PropertyRecord record = read_property_record(file, 0);
        if (file.tell() > records_end) note_damage(start);
        if (record.number <= 0) return;
        std::fprintf(out_, "\t%d \"", record.number);
        for (unsigned char c : until_zero(record.value)) {
            if (c == '\n')
                std::fputc(' ', out_);
            else if (c == '"')
                std::fputs("&quot;", out_);
            else
                std::fputc(c, out_);
        }
        std::fputs("\"\n", out_);
        last_printed_ = '\n';
    }
}

// Reads and prints one line of the text after the word section; a line that
// the end of the file cuts short is damage.
inline bool Dump::copy_line(std::string& line) {
    IndexFile& file = reader_->file();
    long start = file.tell();
    if (!file.read_line(line, LINE_BUFFER)) return false;
    print_text(line);
    if (line.back() != '\n' && file.at_end()) note_damage(start);
    return true;
}

// Everything after the word section: text lines copied as they stand, and
// in the file-record section each record line followed by its properties.
inline void Dump::decode_rest() {
    IndexFile& file = reader_->file();
    const long records_start = reader_->offset(FILE_RECORDS_ENTRY);
    const long records_end = reader_->offset(FILE_OFFSETS_ENTRY);
    std::string line;
    for (;;) {
        long position = file.tell();
        if (position >= records_start && position < records_end) {
            if (!copy_line(line)) return;
            decode_property_records();
            continue;
        }
        if (!copy_line(line)) return;
    }
}

std::string Dump::run(IndexReader& reader) {
    reader_ = &reader;
    damage_offset_ = -1;
    last_printed_ = '\n';
    IndexFile& file = reader.file();
    reader.load_offsets();
    bool sound = reader.sections_sound();
    // A file cut short still has its first sections where the offsets say:
    // they are dumped up to the end of the file.
    bool cut_short = !sound && reader.offset(META_NAME_LINE_ENTRY) > file.size();
    long file_count = sound ? reader.count_files() : 0;
    reader.load_file_offsets();
    if (sound && !reader.file_offsets_sound(file_count)) note_damage(reader.offset(FILE_OFFSETS_ENTRY));
    file.seek(0);

    std::string line;
    long start = 0;
    HeaderPieces header(file, LINE_BUFFER, LongHeaderLines::piece_by_piece);
    while (header.next(line)) {
        print_text(line);
        if (line.back() != '\n' && file.at_end()) note_damage(start);
        start = file.tell();
    }
    file.seek(start);
    if (file.read_line(line, OFFSETS_LINE_BUFFER)) print_text(line);

    if (sound || cut_short) {
        decode_word_section();
        decode_rest();
    }
    // Without sound section offsets nothing after them can be placed.
    if (!sound && !cut_short) note_damage(start);
    reader_ = nullptr;
    if (damage_offset_ < 0) return {};
    if (last_printed_ != '\n') print_byte('\n');
    return "at byte " + std::to_string(damage_offset_) + ", in " + section_name(damage_offset_, start, reader);
}

}  // namespace fyndo
