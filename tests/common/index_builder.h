// tests/common/index_builder.h — writes small index files byte by byte, so
// the readers can be tested on exact layouts (and on damaged ones) without
// the indexer.
#pragma once

#include "indexfile/index_format.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace fyndo_test {

struct TestLocation {
    long file_number, rank, structure, meta;
};

struct TestFile {
    std::string path, title;
    long size = 100;
    std::vector<std::pair<int, std::string>> properties;  // stored order
};

struct TestIndex {
    int stemming = 0;
    std::vector<std::pair<std::string, std::vector<TestLocation>>> words;  // written in this order
    std::vector<std::string> stop_words;
    std::string stop_line_tail;  // written after the stop words, before the newline
    std::vector<TestFile> files;
    std::string meta_line;  // without the newline, e.g. "title author\"1 "

    void word(const std::string& w, std::vector<TestLocation> locations) { words.emplace_back(w, std::move(locations)); }
    void file(const std::string& path, const std::string& title) { files.push_back(TestFile{path, title, 100, {}}); }
};

inline std::string packed(unsigned long value) {
    std::string digits;
    while (value) {
        digits.insert(digits.begin(), static_cast<char>(value % 128));
        value /= 128;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) digits[i] = static_cast<char>(digits[i] | 0x80);
    return digits + '\x80';
}

inline std::string offsets_field(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%016ld", value);
    return text;
}

// The whole file as bytes.  `offsets` receives the 135 section positions.
inline std::string build_index(const TestIndex& index, std::vector<long>* offsets_out = nullptr) {
    std::string header = "# FYNDO format 1.3\n# Fyndora format 1.3\n# \n# Name: (no name)\n# Saved as: test.fyndora\n";
    header += "# Counts: " + std::to_string(index.files.size()) + " files\n";
    header += "# Indexed on: 01/01/26 00:00:00 UTC\n# Description: (no description)\n# Pointer: (no pointer)\n";
    header += "# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n";
    header += "# Stemming Applied: " + std::to_string(index.stemming) + "\n";
    std::vector<long> offsets(fyndo::SECTION_OFFSET_COUNT, 0);
    long pos = static_cast<long>(header.size()) + 16 * fyndo::SECTION_OFFSET_COUNT + 1;
    std::string body;
    for (const auto& [word, locations] : index.words) {
        int i = fyndo::index_character_position(static_cast<unsigned char>(word[0]));
        if (i >= 0 && offsets[static_cast<std::size_t>(i)] == 0) offsets[static_cast<std::size_t>(i)] = pos + static_cast<long>(body.size());
        body += word + ":";
        for (const TestLocation& l : locations)
            body += packed(static_cast<unsigned long>(l.file_number)) + packed(static_cast<unsigned long>(l.rank)) +
                    packed(static_cast<unsigned long>(l.structure)) + packed(static_cast<unsigned long>(l.meta));
        body += '\0';
    }
    offsets[fyndo::STOP_WORD_LINE_ENTRY] = pos + static_cast<long>(body.size());
    for (const std::string& w : index.stop_words) body += w + " ";
    body += index.stop_line_tail + "\n";
    offsets[fyndo::FILE_RECORDS_ENTRY] = pos + static_cast<long>(body.size());
    std::vector<long> file_offsets;
    for (const TestFile& f : index.files) {
        file_offsets.push_back(pos + static_cast<long>(body.size()));
        body += f.path + " \"" + f.title + "\" " + std::to_string(f.size) + "\n";
        for (const auto& [number, value] : f.properties) {
            body += static_cast<char>(number & 0xFF);
            body += static_cast<char>(number >> 8);
            body += static_cast<char>(value.size() & 0xFF);
            body += static_cast<char>(value.size() >> 8);
            body += value;
            body += '\0';
        }
        body += std::string(2, '\0');
    }
    offsets[fyndo::FILE_OFFSETS_ENTRY] = pos + static_cast<long>(body.size());
    for (long o : file_offsets) body += offsets_field(o);
    body += "\n";
    offsets[fyndo::META_NAME_LINE_ENTRY] = pos + static_cast<long>(body.size());
    body += index.meta_line + "\n";
    std::string line;
    for (long o : offsets) line += offsets_field(o);
    if (offsets_out) *offsets_out = offsets;
    return header + line + "\n" + body;
}

// Scratch files of this test program, in a directory of its own made with a
// unique name, so that test programs running side by side never share a
// file.  Only the process that made the directory removes it (a forked child
// that ends through exit leaves it alone).
struct ScratchFiles {
    std::string directory;
    pid_t owner = 0;
    std::vector<std::string> paths;
    const std::string& dir() {
        if (directory.empty()) {
            char pattern[] = "/tmp/fyndo-search-test-XXXXXX";
            if (!::mkdtemp(pattern)) std::abort();
            directory = pattern;
            owner = ::getpid();
        }
        return directory;
    }
    std::string path(const std::string& name) {
        std::string p = dir() + "/" + name;
        paths.push_back(p);
        return p;
    }
    ~ScratchFiles() {
        if (directory.empty() || ::getpid() != owner) return;
        for (const std::string& p : paths) std::remove(p.c_str());
        ::rmdir(directory.c_str());
    }
};
inline ScratchFiles scratch_files;

inline std::string write_temp_file(const std::string& bytes, const std::string& name) {
    std::string path = scratch_files.path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace fyndo_test
