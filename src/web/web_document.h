// web/web_document.h — GET /doc?path=: a document of a file-system index,
// served only when its path is exactly the path of a file record of a
// served index file and leads to a regular file without a symbolic link on
// the way.
#pragma once

#include "support/support.h"

#include <string>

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

// The document at `path`, when an index file of `index_files` records it.
ServedDocument serve_document(const StringList& index_files, const std::string& path);

// Reads the file at `path` when the path is acceptable, leads to a regular
// file and has no symbolic link on the way: its first `limit` bytes, or,
// when `whole`, all of it (false for a larger file, with *too_large set).
// False, with bytes empty, for any refusal.
bool read_local_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes,
                     bool* too_large = nullptr);

// The content type a document is served with, by its suffix.
std::string document_content_type(const std::string& path);

}  // namespace fyndo
