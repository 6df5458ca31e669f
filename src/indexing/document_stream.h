// indexing/document_stream.h — the open document the parser reads.
// A source opens each accepted document (a file, or bytes in memory) and
// hands the stream to the indexing run, whose parser reads it forward in
// blocks.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <functional>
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
    // Reads bytes the stream keeps (a filter's output) in place of a file
    // of the given size, which size() tells.
    void open_output(std::string bytes, long file_size);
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
    // block(), holding at least count bytes (at most the block size) when
    // the document has that many left: a UTF-8 sequence cut by the end of
    // a block is read whole.
    std::string_view block_of_at_least(std::size_t count);
    // Size of the open document in bytes, -1 when it cannot be told.
    long size() const;

private:
    int refill();
    bool fill();

    int fd_ = -1;
    bool memory_ = false;
    std::size_t memory_size_ = 0;
    long told_size_ = -1;  // the filtered file's; -1: that of what is read
    std::string output_;   // the bytes open_output keeps
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    char* buffer_ = nullptr;
};

// Where a source hands each document it accepts: the sink numbers it and
// indexes its words (its title only when no_contents is set) and returns
// the number of words counted.  The stream is read before the call returns.
//
// A source may instead queue the files it accepts: the sink may then open
// and index them later, on other threads, and runs each file's `done` and
// each queued step on the source's thread in the order they were queued,
// each after everything queued before it.  A source that says what it does
// through queued steps thus says it in the same order, with the same bytes,
// however many threads index.  This base indexes each queued file at once.
struct QueuedFile {
    bool opened = false;  // false: not a readable regular file, not indexed
    int open_error = 0;   // errno of the failed open (0 for a pipe or device)
    int words = 0;        // counted in the document
    long size = -1;       // of the opened file
    // Why its filter failed (the file was then indexed by its name only);
    // empty when it has none or it worked.
    std::string filter_failure;
    bool binary = false;  // indexed by its name only for a 0 byte (BinaryFiles)
    bool rejected = false;  // left out for its title (queue_html_file); never said
};

// What the walk read of a file's status (stat, following links) as it
// listed the file's directory, handed over with the file: a sink that
// needs it need not ask again.  A walk that knows an entry's kind from the
// listing reads no status.
struct FileStatus {
    bool known = false;    // false: not read (the sink reads it itself)
    bool regular = false;  // a regular file
    long long size = 0;
    long long modified = 0;  // seconds since the epoch
};
// The status as stat read it.
FileStatus file_status(const struct stat& status);

class DocumentSink {
public:
    virtual int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                             bool no_contents) = 0;

    using FileDone = std::function<void(const QueuedFile&)>;
    virtual void queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done,
                            const FileStatus& status = FileStatus()) {
        (void)status;
        QueuedFile result;
        DocumentStream stream;
        if (stream.open(path)) {
            result.opened = true;
            result.words = add_document(stream, path, title, no_contents);
            result.size = stream.size();
        } else {
            result.open_error = errno;
        }
        stream.close();
        done(result);
    }
    // queue_file for an HTML file, titled by its <title> (html_file_title):
    // a file whose title `allowed` refuses is left out, taking no number
    // and never heard of by `done`.  This base reads the title at once; a
    // sink may read it where it opens the file.
    using TitleCheck = std::function<bool(std::string_view title)>;
    virtual void queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done,
                                 const FileStatus& status = FileStatus());
    virtual void queue_step(std::function<void()> step) { step(); }
    // Runs what is still queued; an error met indexing a queued document
    // is thrown here (or by a later queue call) in its turn.
    virtual void finish_queue() {}

    // A source that keeps something of its documents for a later update
    // (a crawl: each page's validators and links) says so, and an update
    // gives it back.  What sink it is decides: this base keeps nothing and
    // holds no record.
    //
    // Whether notes are kept (an update's sink); a source makes none else.
    virtual bool keeps_notes() const { return false; }
    // The note of the document added last (FileEntry::source_note).
    virtual void note_document(std::string note) { (void)note; }
    // The note the record of an update holds for the document of this
    // path, when it holds one that may be kept unread; null otherwise.
    virtual const std::string* recorded_note(const std::string& path) {
        (void)path;
        return nullptr;
    }
    // Takes the recorded document of this path as the record holds it,
    // unread, with the note given, in its turn; gives its word count, or
    // -1 when the record holds none (nothing is taken).
    virtual int keep_recorded(const std::string& path, std::string note) {
        (void)path;
        (void)note;
        return -1;
    }

protected:
    ~DocumentSink() = default;
};

}  // namespace fyndo
