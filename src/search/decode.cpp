// search/decode.cpp — dumping an index file in readable form.
#include "search/decode.h"

#include "config/settings.h"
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

// The earliest byte of the current file that the dump found damaged, or -1;
// and the last byte it printed.
long damage_offset = -1;
int last_printed = '\n';

void note_damage(long offset) {
    if (damage_offset < 0 || offset < damage_offset) damage_offset = offset;
}

void print_byte(int c) {
    std::fputc(c, stdout);
    last_printed = c;
}

// Prints a text as "%s" would: up to its first 0 byte.
void print_text(const std::string& text) {
    std::string_view shown = until_zero(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    if (!shown.empty()) last_printed = static_cast<unsigned char>(shown.back());
}

void print_number_text(unsigned long value) {
    std::printf(" %lu", value);
    last_printed = '0';
}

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

// At verbosity 4 a location shows its file's path: the record line up to the
// blank before its first double quote (the whole line, less its newline,
// when it has none).
void print_file_path(unsigned long file_number, long number_start, IndexReader& reader) {
    IndexFile& file = reader.file();
    long saved = file.tell();
    long after = 0;
    std::string line = reader.file_record(static_cast<long>(file_number), &after);
    // A location naming a file the index does not hold.
    if (after < 0) note_damage(number_start);
    file.seek(saved);
    print_byte(' ');
    print_text(record_line_path(line));
}

void print_number(unsigned long value, long number_start, int field, IndexReader& reader) {
    if (settings.verbosity != 4) {
        print_number_text(value);
    } else if (field == 0) {
        print_file_path(value, number_start, reader);
    } else if (field == 1) {
        print_number_text(value);
    }
}

// The word section, from just after the offsets line up to entry 132: each
// entry's word and colon as they stand, then its numbers, then a newline.
void decode_word_section(IndexReader& reader) {
    IndexFile& file = reader.file();
    const long word_end = reader.offset(STOP_WORD_LINE_ENTRY);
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
        unsigned long value = 0;
        const long number_start = file.tell();
        for (;;) {
            int b = file.get();
            if (b < 0) return note_damage(file.tell());
            if (file.tell() == word_end) {
                print_byte('\n');
                return;
            }
            if (b == 0) {
                print_byte('\n');
                in_word = true;
                break;
            }
            value = value * 128 + static_cast<unsigned long>(b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (value == 0) continue;
        print_number(value, number_start, field, reader);
        field = (field + 1) % 4;
    }
}

// One line per property record: a tab, the number and the value in double
// quotes, a newline shown as a space and a double quote as &quot;.
void decode_property_records(IndexReader& reader) {
    IndexFile& file = reader.file();
    const long records_end = reader.offset(FILE_OFFSETS_ENTRY);
    for (;;) {
        long start = file.tell();
        if (file.at_end()) return note_damage(start);
        PropertyRecord record = read_property_record(file, 0);
        if (file.tell() > records_end) note_damage(start);
        if (record.number <= 0) return;
        std::printf("\t%d \"", record.number);
        for (unsigned char c : until_zero(record.value)) {
            if (c == '\n')
                std::fputc(' ', stdout);
            else if (c == '"')
                std::fputs("&quot;", stdout);
            else
                std::fputc(c, stdout);
        }
        std::fputs("\"\n", stdout);
        last_printed = '\n';
    }
}

// Reads and prints one line of the text after the word section; a line that
// the end of the file cuts short is damage.
bool copy_line(IndexFile& file, std::string& line) {
    long start = file.tell();
    if (!file.read_line(line, LINE_BUFFER)) return false;
    print_text(line);
    if (line.back() != '\n' && file.at_end()) note_damage(start);
    return true;
}

// Everything after the word section: text lines copied as they stand, and
// in the file-record section each record line followed by its properties.
void decode_rest(IndexReader& reader) {
    IndexFile& file = reader.file();
    const long records_start = reader.offset(FILE_RECORDS_ENTRY);
    const long records_end = reader.offset(FILE_OFFSETS_ENTRY);
    std::string line;
    for (;;) {
        long position = file.tell();
        if (position >= records_start && position < records_end) {
            if (!copy_line(file, line)) return;
            decode_property_records(reader);
            continue;
        }
        if (!copy_line(file, line)) return;
    }
}

}  // namespace

std::string decode_index(IndexFile& file) {
    damage_offset = -1;
    last_printed = '\n';
    IndexReader reader(file);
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
    while (file.read_line(line, LINE_BUFFER) && line[0] == '#') {
        print_text(line);
        if (line.back() != '\n' && file.at_end()) note_damage(start);
        start = file.tell();
    }
    file.seek(start);
    if (file.read_line(line, OFFSETS_LINE_BUFFER)) print_text(line);

    if (sound || cut_short) {
        decode_word_section(reader);
        decode_rest(reader);
    }
    // Without sound section offsets nothing after them can be placed.
    if (!sound && !cut_short) note_damage(start);
    if (damage_offset < 0) return {};
    if (last_printed != '\n') print_byte('\n');
    return "at byte " + std::to_string(damage_offset) + ", in " + section_name(damage_offset, start, reader);
}

}  // namespace fyndo
