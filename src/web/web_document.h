// web/web_document.h — the documents of file-system indexes as /doc serves
// them: an indexed document, found by its exact record or by the file it
// names; the style sheets, scripts, images and fonts of the folders that
// hold indexed documents; and nothing else.
//
// A record's path is the stored form of a file's name (a double quote as
// %22, a line end as %0A, a '%' that would read as such an escape as %25):
// it is decoded back to the name before the file is opened, and a relative
// one counts from the index's document folder (see DocumentStore).  Every
// file is opened only when its path, made absolute, has no "." or ".."
// component and no symbolic link on the way, and leads to a regular file
// with one link (a hard link made to another file after indexing is not
// served).
#pragma once

#include "config/settings.h"
#include "support/support.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace fyndo {

// The largest document /doc serves.
constexpr long MAX_DOCUMENT_BYTES = 64L * 1024 * 1024;

struct ServedDocument {
    int status = 404;          // 200, 404, or 413 when larger than MAX_DOCUMENT_BYTES
    std::string content_type;
    std::string bytes;
};

// Why a path is refused before any index file is read: empty, a URL, a
// "." or ".." component, a 0 byte.  True when it may be looked up.
bool document_path_acceptable(const std::string& path);

// A record's path decoded back to the file's name: %22 a double quote, %0A
// a line end, %25 before such an escape a '%'; everything else as it is.
std::string record_path_name(const std::string& record_path);

// Reads the file at `path` when it is acceptable, absolute after joining
// with the working folder, without a symbolic link on the way, a regular
// file with one link: its first `limit` bytes, or, when `whole`, all of it
// (false for a larger file, with *too_large set).  False, with bytes empty,
// for any refusal.
bool read_local_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes,
                     bool* too_large = nullptr);
// The same for a file whose first bytes.size() bytes `bytes` already holds:
// reads on after them, up to `limit` bytes in all.
bool read_local_file_on(const std::string& path, std::size_t limit, bool whole, std::string& bytes,
                        bool* too_large = nullptr);

// The content type of a file by its suffix; empty for a suffix not known.
std::string suffix_content_type(const std::string& path);
// Whether the suffix is that of a style sheet, script, image or font.
bool is_page_resource(const std::string& path);
// "text/plain; charset=utf-8" for valid UTF-8, else "...windows-1252".
std::string text_content_type(const std::string& bytes);

// The documents of the served index files.  Each index file's records are
// read once for each version of the file: a file whose device, inode, size
// or modification time differ from those it was read with (a new index
// renamed into place) is read again.  Safe to use from several threads.
class DocumentStore {
public:
    // `folder`: where relative record paths count from (fyndo-web -r); when
    // empty, for each index file the one of its own folder and the working
    // folder where more of its relative paths lead to files (the working
    // folder when they tie).  The settings (file filters) must outlive it.
    DocumentStore(const Settings& settings, StringList index_files, std::string folder);
    ~DocumentStore();

    // The file a record of the index_number-th index file names, as an
    // absolute path; empty for a URL or a path that cannot be made one.
    std::string file_of_record(std::size_t index_number, const std::string& record_path);
    // Whether an index file records `record_path`, byte for byte.
    bool holds(const std::string& record_path);
    // /doc?path=RECORD: the document of a record.
    ServedDocument serve_record(const std::string& record_path);
    // /doc/FILE: the indexed document at this absolute path, or a page's
    // resource (suffix, beside or below a folder of indexed documents, no
    // component beginning with '.').
    ServedDocument serve_file(const std::string& absolute_path);
    // The text a document shows as: a filtered file's filter output, the
    // file's bytes otherwise; at most `limit` bytes.  False when it cannot
    // be read.
    bool document_bytes(const std::string& absolute_path, std::size_t limit, std::string& bytes, bool* filtered);
    // Whether a FileFilter reads the file at this path.
    bool filtered(const std::string& absolute_path) const;
    // More of a document that no FileFilter reads: `bytes` holds its first
    // bytes (as an earlier call left them); reads on, up to `limit` bytes in
    // all.  False when it cannot be read or is filtered.
    bool read_on(const std::string& absolute_path, std::size_t limit, std::string& bytes);

    // Sentences on index files whose relative paths lead to no file (the
    // start of the server says them).
    StringList unresolved_warnings();
    // How often an index file was read whole so far.
    std::size_t reads() const;

private:
    struct Version;
    std::shared_ptr<const Version> version_of(std::size_t index_number);
    ServedDocument serve_document_file(const std::string& absolute_path);

    const Settings& settings_;
    StringList index_files_;
    std::string folder_;
    mutable std::mutex mutex_;
    std::map<std::size_t, std::shared_ptr<const Version>> versions_;
    std::size_t reads_ = 0;
};

}  // namespace fyndo
