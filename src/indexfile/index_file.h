// indexfile/index_file.h — reading an index file with seeks.
// Every reader of index files (search, dump, merge) goes through IndexFile:
// reads that never step outside the file, whatever its bytes say, from
// blocks read in with positioned reads.  A block after a seek is small (a
// record or a word's group needs little); blocks read one after another,
// or a little apart going forward, grow, so a pass over a whole section or
// over records in file order reads large ones.  A file cut short
// under the reader gives short reads, seen as the end of the file.
// Positions are byte offsets from the start; seeking past the end clamps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fyndo {

// What tells one version of a file from another: a file renamed into its
// place, or written again, differs in at least one of these.
struct FileVersion {
    unsigned long long device = 0, inode = 0;
    long long size = 0, modified_seconds = 0, modified_nanoseconds = 0;
    bool operator==(const FileVersion& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified_seconds == other.modified_seconds && modified_nanoseconds == other.modified_nanoseconds;
    }
    bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

class IndexFile {
public:
    IndexFile() = default;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    ~IndexFile();

    // Binary, read only, and only a regular file: a named pipe, a device or
    // a socket is refused at once, never waited on (a pipe could block the
    // reader for ever), as a directory is.  On failure, errno as open()
    // left it, or 0 for a file that is no regular file; open_failure()
    // says why in words.
    bool open(const std::string& path);
    void close();
    // Why the last open failed: the system's reason ("No such file or
    // directory"), or what the file is instead of a regular file ("Is a
    // named pipe", "Is a directory").
    const std::string& open_failure() const { return open_failure_; }
    // Whether the last open failed because the file is no regular file
    // (not a directory, which open refused before too).
    bool refused() const { return refused_; }
    bool is_open() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    long size() const { return size_; }
    // The version of the file opened, as it was when it was opened.
    const FileVersion& version() const { return version_; }

    long tell() const { return buffer_start_ + static_cast<long>(pos_); }
    void seek(long position);
    bool at_end() const { return tell() >= size_; }

    // The next byte 0..255, or -1 at the end of the file.
    int get() {
        if (pos_ < length_) return static_cast<unsigned char>(buffer_[pos_++]);
        return refill_and_get();
    }
    // Reads up to n bytes; returns how many were read.
    std::size_t read(char* out, std::size_t n);
    // Reads like fgets with a buffer of `capacity` bytes: at most capacity-1
    // bytes, up to and including a newline.  False at the end of the file
    // when nothing was read.
    bool read_line(std::string& line, std::size_t capacity);
    // Moves past the next occurrence of byte (returns false, at the end, when
    // there is none).
    bool skip_past(unsigned char byte);
    // The bytes read in and not yet taken, from the current position on;
    // reads the next block when none are left.  Empty at the end of the file
    // (or where a file cut short under the reader ends).  The view holds
    // until the next call that reads or seeks; consume() takes bytes of it.
    std::string_view buffered() {
        if (pos_ >= length_) refill();
        return std::string_view(buffer_ + pos_, length_ - pos_);
    }
    // Moves past n bytes of the last buffered() view (n at most its size).
    void consume(std::size_t n) { pos_ += n; }

private:
    int refill_and_get();
    void refill();
    void fill(long position);

    int fd_ = -1;
    std::string name_;
    std::string open_failure_;
    bool refused_ = false;
    long size_ = 0;
    FileVersion version_;
    char* buffer_ = nullptr;  // the block last read, LARGEST_BLOCK bytes allocated
    std::size_t block_ = 0;   // how much the next fill asks for
    long last_end_ = -1;      // where the last block read ended
    long buffer_start_ = 0;
    std::size_t pos_ = 0;
    std::size_t length_ = 0;
};

// Header tests: the first line is exactly the format line; the number on the
// "# Stemming Applied:" header line (0 when absent).  Both leave the file at 0.
bool is_index_file(IndexFile& file);
int read_stemming_flag(IndexFile& file);

}  // namespace fyndo
