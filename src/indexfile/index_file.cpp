// indexfile/index_file.cpp — bounded, buffered reading of index files.
#include "indexfile/index_file.h"

#include "indexfile/codec.h"
#include "indexfile/index_format.h"
#include "support/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {
// A fill after a seek reads SMALLEST_BLOCK bytes; each fill that goes on
// where the last one ended, or a little past it, reads twice as much, up to
// LARGEST_BLOCK.
constexpr std::size_t SMALLEST_BLOCK = 1 << 12;
// The buffer is allocated at this size once per open, so no fill may ask for more than this.
constexpr std::size_t LARGEST_BLOCK = 1 << 16;
}  // namespace

IndexFile::~IndexFile() { close(); }

// Closes whatever was open first, so one object can go from file to file. The descriptor is stored
// only once fstat has succeeded; the earlier failure returns leave the object closed.
bool IndexFile::open(const std::string& path) {
    close();
    open_failure_.clear();
    refused_ = false;
    const int fd = open_regular_file(path);
    if (fd < 0) {
        // A directory is refused with its errno, as it always was.
        const int error = errno == 0 && is_directory(path) ? EISDIR : errno;
        refused_ = error == 0;
        open_failure_ = refused_ ? not_regular_reason(path) : std::strerror(error);
        // Set again last, because building the reason text may itself change errno, which callers
        // read after a failure.
        errno = error;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        open_failure_ = std::strerror(error);
        errno = error;
        return false;
    }
    fd_ = fd;
    name_ = path;
    // Every later bound uses this size: bytes appended to the file after the open are not seen.
    size_ = static_cast<long>(st.st_size);
    version_.device = static_cast<unsigned long long>(st.st_dev);
    version_.inode = static_cast<unsigned long long>(st.st_ino);
    version_.size = static_cast<long long>(st.st_size);
    version_.modified_seconds = static_cast<long long>(st.st_mtim.tv_sec);
    version_.modified_nanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
    buffer_start_ = 0;
    pos_ = length_ = 0;
    block_ = SMALLEST_BLOCK;
    // No block has been read yet, so the first fill counts as one after a seek and starts small.
    last_end_ = -1;
    // Not mapped: a file cut short by another program while it is read
    // must give a short read (the damaged-index answer), not a fault.
    buffer_ = static_cast<char*>(std::malloc(LARGEST_BLOCK));
    if (!buffer_) {
        close();
        return false;
    }
    return true;
}

// May be called repeatedly, or with nothing open. The name and the last failure text stay readable
// afterwards.
void IndexFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    version_ = FileVersion();
    buffer_start_ = 0;
    pos_ = length_ = 0;
}

// Replaces the buffer with the block starting at position, so tell() equals position afterwards.
// An empty block (length_ 0) is how callers learn that nothing could be read there. For example,
// after a first block of 4096 bytes at 0, a fill at 4096 to 8191 asks for 8192 bytes, while one at
// 8192 or before 4096 falls back to 4096.
void IndexFile::fill(long position) {
    // Reading on, or a little ahead of, the last block: the reader goes
    // through the file forward (a section, or records in file order).
    bool forward = last_end_ >= 0 && position >= last_end_ && position - last_end_ < static_cast<long>(block_);
    block_ = forward ? std::min(block_ * 2, LARGEST_BLOCK) : SMALLEST_BLOCK;
    buffer_start_ = position;
    pos_ = 0;
    length_ = 0;
    if (fd_ < 0 || position >= size_) return;
    std::size_t want = block_;
    if (static_cast<long>(want) > size_ - position) want = static_cast<std::size_t>(size_ - position);
    // pread may deliver less than asked, so it is repeated until the block is full. An interrupted
    // call is retried; the end of the file or an error keeps the bytes already read.
    while (length_ < want) {
        ssize_t n = ::pread(fd_, buffer_ + length_, want - length_, position + static_cast<long>(length_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length_ += static_cast<std::size_t>(n);
    }
    last_end_ = position + static_cast<long>(length_);
}

// Reads nothing itself. A target inside the current block, or just at its end, only moves pos_ and
// keeps the block; any other empties the buffer, and the next read fills from there.
void IndexFile::seek(long position) {
    if (position < 0) position = 0;
    if (position > size_) position = size_;
    if (position >= buffer_start_ && position <= buffer_start_ + static_cast<long>(length_)) {
        pos_ = static_cast<std::size_t>(position - buffer_start_);
        return;
    }
    buffer_start_ = position;
    pos_ = length_ = 0;
}

// At the end of the file the used-up block stays, so pos_ still equals length_ and buffered()
// gives an empty view.
void IndexFile::refill() {
    long position = tell();
    if (position < size_) fill(position);
}

int IndexFile::refill_and_get() {
    refill();
    if (pos_ < length_) return static_cast<unsigned char>(buffer_[pos_++]);
    return -1;
}

std::size_t IndexFile::read(char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (pos_ >= length_) {
            long position = tell();
            if (position >= size_) break;
            fill(position);
            // The file is now shorter than size_ says; without this check the loop would never
            // end.
            if (length_ == 0) break;
        }
        std::size_t chunk = length_ - pos_;
        if (chunk > n - done) chunk = n - done;
        std::memcpy(out + done, buffer_ + pos_, chunk);
        pos_ += chunk;
        done += chunk;
    }
    return done;
}

// A line may span blocks, so it is gathered chunk by chunk. One longer than capacity-1 bytes comes
// back without its newline, and the next call goes on with the remainder: with capacity 2000, a
// line of 2500 bytes gives 1999, then 501.
bool IndexFile::read_line(std::string& line, std::size_t capacity) {
    line.clear();
    if (capacity < 2) return false;
    while (line.size() < capacity - 1) {
        if (pos_ >= length_) {
            long position = tell();
            if (position >= size_) break;
            fill(position);
            if (length_ == 0) break;
        }
        std::size_t room = capacity - 1 - line.size();
        std::size_t avail = length_ - pos_;
        if (avail > room) avail = room;
        const char* start = buffer_ + pos_;
        const void* nl = std::memchr(start, '\n', avail);
        if (nl) {
            std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
            line.append(start, n);
            pos_ += n;
            return true;
        }
        line.append(start, avail);
        pos_ += avail;
    }
    return !line.empty();
}

bool IndexFile::skip_past(unsigned char byte) {
    for (;;) {
        if (pos_ >= length_) {
            long position = tell();
            if (position >= size_) return false;
            fill(position);
            if (length_ == 0) return false;
        }
        const void* hit = std::memchr(buffer_ + pos_, byte, length_ - pos_);
        if (hit) {
            pos_ = static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_) + 1;
            return true;
        }
        // Puts tell() at the byte after this block, so the next fill continues there and counts as
        // reading forward.
        pos_ = length_;
    }
}

bool is_index_file(IndexFile& file) {
    file.seek(0);
    std::string line;
    file.read_line(line, 2000);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // The text as a C reader sees it ends at its first 0 byte.
    std::size_t zero = line.find('\0');
    if (zero != std::string::npos) line.resize(zero);
    file.seek(0);
    return line == FORMAT_LINE;
}

int read_stemming_flag(IndexFile& file) {
    file.seek(0);
    std::string line;
    int flag = 0;
    HeaderPieces header(file, 2000, LongHeaderLines::piece_by_piece);
    while (header.next(line)) {
        if (line.compare(0, sizeof STEMMING_LINE_PREFIX - 1, STEMMING_LINE_PREFIX) == 0) {
            std::size_t i = sizeof STEMMING_LINE_PREFIX - 1;
            while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
            long value = 0;
            // The bound stops after a value reaches 100000000, so the largest result is 999999999,
            // which fits an int.
            while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value < 100000000) {
                value = value * 10 + (line[i] - '0');
                ++i;
            }
            // The first line with the prefix decides, even when no digits follow it, which gives
            // 0.
            flag = static_cast<int>(value);
            break;
        }
    }
    file.seek(0);
    return flag;
}

}  // namespace fyndo
