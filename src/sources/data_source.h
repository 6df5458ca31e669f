// sources/data_source.h — document sources and the open document stream.
// A source indexes everything reachable from a root the user named and hands
// each accepted document to parse_document; the parser reads the open
// document through the source.  The table data_sources lists the sources in
// order (the first is the default); settings.selected_source is the active one.
#pragma once

#include "support/progress.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace fyndo {

// An open document, read forward in large blocks.  It reads either a file
// (opened by the source) or bytes held in memory (tests, fuzzing).
class DocumentStream {
public:
    DocumentStream() = default;
    DocumentStream(const DocumentStream&) = delete;
    DocumentStream& operator=(const DocumentStream&) = delete;
    ~DocumentStream();

    // Opens a file for reading; false when it cannot be opened.  Only a
    // regular file opens: a pipe or device is never waited on or read.
    bool open(const std::string& path);
    // Reads the given bytes instead of a file (they must outlive the stream).
    void open_memory(std::string_view bytes);
    void close();
    bool is_open() const { return fd_ >= 0 || memory_; }

    // The next byte 0..255, or -1 at the end.
    int next() {
        if (pos_ < end_) return static_cast<unsigned char>(*pos_++);
        return refill();
    }
    // The unread bytes of the current block, reading the next block when
    // this one is used up; empty at the end.  Bytes read from it are
    // consumed with skip(); next() and block reads may be mixed.
    std::string_view block() {
        if (pos_ == end_ && !fill()) return {};
        return std::string_view(pos_, static_cast<std::size_t>(end_ - pos_));
    }
    void skip(std::size_t count) { pos_ += count; }
    // Size of the open document in bytes, -1 when it cannot be told.
    long size() const;

private:
    int refill();
    bool fill();

    int fd_ = -1;
    bool memory_ = false;
    std::size_t memory_size_ = 0;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    char* buffer_ = nullptr;
};

struct IndexingDataSource {
    const char* display_name;   // "File-System", "HTTP-Crawler"
    const char* id;             // "fs", "http"
    // Shows its progress through `progress` (documents, where it is).
    void (*index_root)(const std::string& root, Progress& progress);
    int (*next_char)(DocumentStream& stream);
    long (*document_size)(DocumentStream& stream);
    // Nonzero when the line is one of the source's own directives and was taken.
    int (*handle_config_line)(const std::string& line);
    // Ends the run through fatal_error when a root cannot be indexed at all;
    // called for every root before any is indexed.  Null: no such test.
    void (*check_root)(const std::string& root);
};

// The sources in order, ended by an entry whose display_name is null.
extern const IndexingDataSource data_sources[];

// The plain stream operations shared by both sources.
int stream_next_char(DocumentStream& stream);
long stream_document_size(DocumentStream& stream);

// The sources' own operations (file-system source and crawler).
void fs_index_root(const std::string& root, Progress& progress);
int fs_handle_config_line(const std::string& line);
void http_index_root(const std::string& root, Progress& progress);
// The same without a progress line (tests, tools).
inline void fs_index_root(const std::string& root) {
    Progress none;
    fs_index_root(root, none);
}
inline void http_index_root(const std::string& root) {
    Progress none;
    http_index_root(root, none);
}
// A root that does not exist, or a directory or regular file that cannot be
// opened for reading, is fatal; other roots pass (the walk ignores them).
void fs_check_root(const std::string& root);
// Forgets which directories the walk has entered (tests).
void fs_forget_walked_directories();
int http_handle_config_line(const std::string& line);

}  // namespace fyndo
