// search/decode.cpp — dumping an index file in readable form.
#include "search/decode.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "search/index_loaders.h"
#include "search/properties.h"
#include "support/support.h"

#include <cstdio>
#include <string>

namespace fyndo {

namespace {

constexpr std::size_t LINE_BUFFER = 2000;
constexpr std::size_t OFFSETS_LINE_BUFFER = 2161;

// Prints a text as "%s" would: up to its first 0 byte.
void print_text(const std::string& text) {
    std::string_view shown = until_zero(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// At verbosity 4 a location shows its file's path: the record line up to the
// blank before its first double quote (the whole line, less its newline,
// when it has none).
void print_file_path(unsigned long file_number, IndexFile& file) {
    long saved = file.tell();
    std::string line = read_file_record(static_cast<long>(file_number), file, nullptr);
    file.seek(saved);
    std::fputc(' ', stdout);
    print_text(record_line_path(line));
}

void print_number(unsigned long value, int field, IndexFile& file) {
    if (settings.verbosity != 4) {
        std::printf(" %lu", value);
    } else if (field == 0) {
        print_file_path(value, file);
    } else if (field == 1) {
        std::printf(" %lu", value);
    }
}

// The word section, from just after the offsets line up to entry 132: each
// entry's word and colon as they stand, then its numbers, then a newline.
void decode_word_section(IndexFile& file) {
    const long word_end = section_offsets[STOP_WORD_LINE_ENTRY];
    bool in_word = true;
    int field = 0;
    for (;;) {
        if (in_word && file.tell() == word_end) return;
        int c = file.get();
        if (c < 0) return;
        if (in_word) {
            std::fputc(c, stdout);
            if (c != ':') continue;
            in_word = false;
        }
        // c precedes a number: decode the number from the bytes after it.
        unsigned long value = 0;
        for (;;) {
            int b = file.get();
            if (b < 0) return;
            if (file.tell() == word_end) {
                std::fputc('\n', stdout);
                return;
            }
            if (b == 0) {
                std::fputc('\n', stdout);
                in_word = true;
                break;
            }
            value = value * 128 + static_cast<unsigned long>(b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (value == 0) continue;
        print_number(value, field, file);
        field = (field + 1) % 4;
    }
}

// One line per property record: a tab, the number and the value in double
// quotes, a newline shown as a space and a double quote as &quot;.
void decode_property_records(IndexFile& file) {
    for (;;) {
        if (file.at_end()) return;
        PropertyRecord record = read_property_record(file, 0);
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
    }
}

// Everything after the word section: text lines copied as they stand, and
// in the file-record section each record line followed by its properties.
void decode_rest(IndexFile& file) {
    const long records_start = section_offsets[FILE_RECORDS_ENTRY];
    const long records_end = section_offsets[FILE_OFFSETS_ENTRY];
    std::string line;
    for (;;) {
        long position = file.tell();
        if (position >= records_start && position < records_end) {
            if (!file.read_line(line, LINE_BUFFER)) return;
            print_text(line);
            decode_property_records(file);
            continue;
        }
        if (!file.read_line(line, LINE_BUFFER)) return;
        print_text(line);
    }
}

}  // namespace

void decode_index(IndexFile& file) {
    read_section_offsets(file);
    if (settings.verbosity == 4) read_file_offsets(file);
    file.seek(0);

    std::string line;
    long start = 0;
    while (file.read_line(line, LINE_BUFFER) && line[0] == '#') {
        print_text(line);
        start = file.tell();
    }
    file.seek(start);
    if (file.read_line(line, OFFSETS_LINE_BUFFER)) print_text(line);

    decode_word_section(file);
    decode_rest(file);
}

}  // namespace fyndo
