// indexing/document_stream.cpp — the open document, read in large blocks.
#include "indexing/document_stream.h"

#include "support/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {
// Serves a document as a run of bytes between pos_ and end_, whether it comes from a descriptor or
// from memory. Each open call first closes what was open, then sets these two pointers. Reading
// moves pos_ forward; when it meets end_, a file refills buffer_ from its start, while a memory
// stream has no descriptor and so ends there.
constexpr std::size_t STREAM_BLOCK = 1 << 16;
}

DocumentStream::~DocumentStream() { close(); }

bool DocumentStream::open(const std::string& path) {
    close();
    int fd = open_regular_file(path);
    if (fd < 0) return false;
    fd_ = fd;
    if (!buffer_) buffer_ = static_cast<char*>(std::malloc(STREAM_BLOCK));
    if (!buffer_) {
        close();
        return false;
    }
    pos_ = end_ = buffer_;
    return true;
}

void DocumentStream::open_memory(std::string_view bytes) {
    close();
    memory_ = true;
    memory_size_ = bytes.size();
    pos_ = bytes.data();
    end_ = bytes.data() + bytes.size();
}

void DocumentStream::open_output(std::string bytes, long file_size) {
    close();
    output_ = std::move(bytes);
    memory_ = true;
    memory_size_ = output_.size();
    // Taken from output_ only after the move: a short string's bytes may lie inside the string
    // object itself, so their address can change.
    pos_ = output_.data();
    end_ = output_.data() + output_.size();
    // Must follow close(), which resets it to -1.
    told_size_ = file_size;
}

void DocumentStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    memory_ = false;
    told_size_ = -1;
    std::string().swap(output_);
    std::free(buffer_);
    buffer_ = nullptr;
    // With both pointers equal and no descriptor, next() on a closed stream gives -1.
    pos_ = end_ = nullptr;
}

bool DocumentStream::fill() {
    if (fd_ < 0) return false;
    ssize_t n;
    do {
        n = ::read(fd_, buffer_, STREAM_BLOCK);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    // Overwrites the old block, so views from block() end here.
    pos_ = buffer_;
    end_ = buffer_ + n;
    return true;
}

std::string_view DocumentStream::block_of_at_least(std::size_t count) {
    if (fd_ >= 0 && count <= STREAM_BLOCK && static_cast<std::size_t>(end_ - pos_) < count) {
        const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
        // Unread bytes move to the front to make room: with 2 left and 4 wanted, up to 65534 more
        // are read behind them.
        std::memmove(buffer_, pos_, kept);
        pos_ = buffer_;
        end_ = buffer_ + kept;
        while (static_cast<std::size_t>(end_ - pos_) < count) {
            ssize_t n;
            const std::size_t filled = static_cast<std::size_t>(end_ - buffer_);
            do {
                n = ::read(fd_, buffer_ + filled, STREAM_BLOCK - filled);
            } while (n < 0 && errno == EINTR);
            // The document ends first, so the view returned may be shorter than count.
            if (n <= 0) break;
            end_ += n;
        }
    }
    return block();
}

int DocumentStream::refill() {
    if (!fill()) return -1;
    return static_cast<unsigned char>(*pos_++);
}

long DocumentStream::size() const {
    if (told_size_ >= 0) return told_size_;
    if (memory_) return static_cast<long>(memory_size_);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

FileStatus file_status(const struct stat& status) {
    return {true, S_ISREG(status.st_mode), static_cast<long long>(status.st_size),
            static_cast<long long>(status.st_mtime)};
}

void DocumentSink::queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                                   const FileStatus& status) {
    const std::string title = html_file_title(path, path);
    // queue_file is virtual, so a derived sink's own queueing receives the file.
    if (allowed(title)) queue_file(path, title, no_contents, std::move(done), status);
}

}  // namespace fyndo
