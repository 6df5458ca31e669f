// indexfile/index_dump.h — the readable dump of an index file (-D).
// The text parts are copied as they stand, every word entry becomes one line
// of decimal numbers (or, at verbosity 4, of file paths and ranks), and each
// file's property records become one line each.
#pragma once

#include <cstdio>
#include <string>

namespace fyndo {

class IndexFile;
class IndexReader;
struct Settings;

// One dump at a time per object; each run starts afresh.  The private
// steps are defined inline in index_dump.cpp, the one place that calls them.
class Dump {
public:
    // The dump is written to `out`; only settings.verbosity counts.
    Dump(const Settings& settings, std::FILE* out) : settings_(settings), out_(out) {}

    // Writes the dump of the reader's open index file; reads it from its
    // start and leaves it at its end.  A damaged file is dumped as far as it
    // can be read, the dump ended with a newline; the result then says where
    // the damage was first met ("at byte N, in the word section"), and is
    // empty for a sound file.
    std::string run(IndexReader& reader);

private:
    void note_damage(long offset);
    void print_byte(int c);
    void print_text(const std::string& text);
    void print_number_text(unsigned long value);
    void print_file_path(unsigned long file_number, long number_start);
    void print_number(unsigned long value, long number_start, int field);
    void decode_word_section();
    void decode_property_records();
    bool copy_line(std::string& line);
    void decode_rest();

    const Settings& settings_;
    std::FILE* out_;
    IndexReader* reader_ = nullptr;  // during run
    // The earliest byte of the file that the dump found damaged, or -1; and
    // the last byte it printed.
    long damage_offset_ = -1;
    int last_printed_ = '\n';
};

}  // namespace fyndo
