// web/web_document.h — GET /doc?path=: a document of a file-system index,
// served only when its path is exactly the path of a file record of a
// served index file and leads to a regular file without a symbolic link on
// the way.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace fyndo {

// The largest document /doc serves.
constexpr long MAX_DOCUMENT_BYTES = 64L * 1024 * 1024;

struct ServedDocument {
    int status = 404;          // 200, 404, or 413 when larger than MAX_DOCUMENT_BYTES
    std::string content_type;  // by the path's suffix
    std::string bytes;
};

// Why a path is refused before any index file is read: empty, a URL, a
// "." or ".." component, a 0 byte.  True when it may be looked up.
bool document_path_acceptable(const std::string& path);

// The file record paths of index files, read once for each version of a
// file: a file whose device, inode, size or modification time differ from
// those it was read with (a new index renamed into place) is read again.
// Safe to use from several threads at once.
class RecordedPaths {
public:
    // Whether the index file records `path`, byte for byte.  False as well
    // when the file cannot be read as a sound index file.
    bool holds(const std::string& index_file, const std::string& path);
    // How often an index file was read whole so far.
    std::size_t reads() const;

private:
    struct Version;
    std::shared_ptr<const Version> version_of(const std::string& index_file);

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Version>> versions_;
    std::size_t reads_ = 0;
};

// The document at `path`, when an index file of `index_files` records it.
ServedDocument serve_document(const StringList& index_files, const std::string& path, RecordedPaths& recorded);

// Reads the file at `path` when the path is acceptable, leads to a regular
// file and has no symbolic link on the way: its first `limit` bytes, or,
// when `whole`, all of it (false for a larger file, with *too_large set).
// False, with bytes empty, for any refusal.
bool read_local_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes,
                     bool* too_large = nullptr);

// The content type a document is served with, by its suffix.
std::string document_content_type(const std::string& path);

}  // namespace fyndo
