// search/index_loaders.cpp — reading the per-index tables back from an index
// file.  Positions found in the file are trusted only after the bounds
// tests below; every read is bounded by the file itself.
#include "search/index_loaders.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/property_records.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"
#include "support/support.h"

#include <map>

namespace fyndo {

namespace {

constexpr std::size_t RECORD_LINE_CAPACITY = MAX_LINE_LENGTH + 1;  // 1999 bytes and the end

// This index file's own tables (the last file loaded).
std::vector<long> loaded_file_offsets;
std::vector<std::string> loaded_meta_names;
long offsets_line_end = 0;  // position just after the offsets line
// Entries of this file's word section met by scans: word -> entry start.
std::map<std::string, long> noted_entries;

// Reads up to `limit` fields of at most 16 digits each, back to back,
// starting with byte c; stops at the first byte that is not a digit.
template <typename Store>
void read_offset_fields(IndexFile& file, int c, long limit, Store store) {
    long count = 0;
    while (count < limit && is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) {
        long value = 0;
        int digits = 0;
        while (digits < OFFSET_FIELD_WIDTH && c >= 0 && is_digit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            ++digits;
            c = file.get();
        }
        store(count++, value);
    }
}

// Calls take(token) for every run of bytes that white space ends on the line
// that starts at position; the newline ends the line (and a run it ends
// directly is dropped), as does the end of the file.
template <typename Take>
void read_line_tokens(IndexFile& file, long position, Take take) {
    if (position <= 0 || position >= file.size()) return;
    file.seek(position);
    std::string token;
    for (int c = file.get(); c >= 0 && c != '\n'; c = file.get()) {
        if (is_space(static_cast<unsigned char>(c))) {
            if (!token.empty()) take(token);
            token.clear();
        } else {
            token.push_back(static_cast<char>(c));
        }
    }
}

// Kind of a meta-name token: the decimal number after its last double quote
// (as atoi reads it), 0 without a double quote.
int meta_token_kind(const std::string& token, std::string& name) {
    std::size_t quote = token.rfind('"');
    if (quote == std::string::npos) {
        name = token;
        return 0;
    }
    name = token.substr(0, quote);
    std::size_t i = quote + 1;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    long kind = 0;
    while (i < token.size() && is_digit(static_cast<unsigned char>(token[i])) && kind < 1000) kind = kind * 10 + (token[i++] - '0');
    return static_cast<int>(negative ? -kind : kind);
}

}  // namespace

void read_section_offsets(IndexFile& file) {
    clear_section_offsets();
    noted_entries.clear();
    offsets_line_end = 0;
    file.seek(0);
    int c = file.get();
    while (c == '#') {
        if (!file.skip_past('\n')) return;
        c = file.get();
    }
    read_offset_fields(file, c, SECTION_OFFSET_COUNT, [](long i, long value) { section_offsets[static_cast<std::size_t>(i)] = value; });
    offsets_line_end = file.tell();
}

bool section_offsets_sound(const IndexFile& file) {
    long size = file.size();
    long stop_line = section_offsets[STOP_WORD_LINE_ENTRY];
    long records = section_offsets[FILE_RECORDS_ENTRY];
    long file_offsets = section_offsets[FILE_OFFSETS_ENTRY];
    long meta_line = section_offsets[META_NAME_LINE_ENTRY];
    if (offsets_line_end <= 0 || stop_line < offsets_line_end) return false;
    if (!(stop_line <= records && records <= file_offsets && file_offsets <= meta_line && meta_line <= size)) return false;
    for (int i = 0; i < INDEX_CHARACTER_COUNT; ++i) {
        long entry = section_offsets[static_cast<std::size_t>(i)];
        if (entry != 0 && (entry < offsets_line_end || entry >= stop_line)) return false;
    }
    return true;
}

void read_stop_words(IndexFile& file, StopWords& stop_words) {
    read_line_tokens(file, section_offsets[STOP_WORD_LINE_ENTRY], [&stop_words](const std::string& word) {
        std::string_view text = until_zero(word);
        if (!text.empty()) stop_words.add(text);
    });
}

void read_stop_words(IndexFile& file) { read_stop_words(file, shared_stop_words()); }

void read_file_offsets(IndexFile& file) {
    loaded_file_offsets.clear();
    long position = section_offsets[FILE_OFFSETS_ENTRY];
    if (position <= 0 || position >= file.size()) return;
    file.seek(position);
    read_offset_fields(file, file.get(), file.size(), [](long, long value) { loaded_file_offsets.push_back(value); });
}

bool file_offsets_sound(long file_count) {
    if (static_cast<long>(loaded_file_offsets.size()) != file_count) return false;
    for (long position : loaded_file_offsets)
        if (position < section_offsets[FILE_RECORDS_ENTRY] || position >= section_offsets[FILE_OFFSETS_ENTRY]) return false;
    return true;
}

long loaded_file_offset_count() { return static_cast<long>(loaded_file_offsets.size()); }

long loaded_file_offset(long k) {
    if (k < 0 || k >= loaded_file_offset_count()) return 0;
    return loaded_file_offsets[static_cast<std::size_t>(k)];
}

void read_meta_names(IndexFile& file) {
    loaded_meta_names.clear();
    read_line_tokens(file, section_offsets[META_NAME_LINE_ENTRY], [](const std::string& token) {
        std::string name;
        int kind = meta_token_kind(token, name);
        fold_lower_in_place(name);
        // Every token holds a place in this file's numbering, whatever its kind.
        loaded_meta_names.push_back(name);
        if (name.empty()) return;
        if (kind == 0 || kind == 2) add_meta_name(name, false);
        if (kind == 1 || kind == 2) add_meta_name(name, true);
    });
}

int file_meta_number(const std::string& name) {
    for (std::size_t k = 0; k < loaded_meta_names.size(); ++k)
        if (loaded_meta_names[k] == name) return static_cast<int>(k) + 2;
    return 0;
}

long count_index_files(IndexFile& file) {
    read_section_offsets(file);
    long start = section_offsets[FILE_RECORDS_ENTRY];
    long end = section_offsets[FILE_OFFSETS_ENTRY];
    if (start <= 0 || end > file.size()) return 0;
    file.seek(start);
    long count = 0;
    std::string line;
    while (file.tell() < end) {
        long before = file.tell();
        if (!file.read_line(line, RECORD_LINE_CAPACITY)) break;
        read_file_properties(nullptr, file);
        ++count;
        if (file.tell() <= before) break;
    }
    return count;
}

std::string read_file_record(long file_number, IndexFile& file, long* after) {
    long k = file_number_to_index(file_number);
    std::string line;
    if (file_number <= 0 || k < 0 || k >= loaded_file_offset_count()) {
        if (after) *after = -1;
        return line;
    }
    file.seek(loaded_file_offsets[static_cast<std::size_t>(k)]);
    file.read_line(line, RECORD_LINE_CAPACITY);
    if (after) *after = file.tell();
    return line;
}

std::string record_line_path(std::string_view line) {
    std::size_t quote = line.find('"');
    if (quote == std::string_view::npos) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        return std::string(line);
    }
    return std::string(line.substr(0, quote == 0 ? 0 : quote - 1));
}

long word_section_end(const IndexFile& file) {
    long end = section_offsets[STOP_WORD_LINE_ENTRY];
    return end > 0 && end <= file.size() ? end : file.size();
}

void note_word_entry(const std::string& word, long position) {
    if (!word.empty()) noted_entries[word] = position;
}

long word_scan_start(const std::string& word) {
    // Entries with one first byte stand together in byte order, so a scan
    // from the group's start passes every noted entry of that group that is
    // not greater than the word, and goes on from there alike.
    auto it = noted_entries.upper_bound(word);
    if (word.empty() || it == noted_entries.begin()) return -1;
    --it;
    return it->first[0] == word[0] ? it->second : -1;
}

bool read_entry_word(IndexFile& file, long end, std::string& word) {
    word.clear();
    while (file.tell() < end) {
        int c = file.get();
        if (c <= 0) return false;
        if (c == ':') return true;
        word.push_back(static_cast<char>(c));
    }
    return false;
}

}  // namespace fyndo
