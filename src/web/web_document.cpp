// web/web_document.cpp — serving indexed documents, and nothing else.
#include "web/web_document.h"

#include "engine/fyndo.h"
#include "web/web_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fyndo {

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The path made absolute against the working folder, with doubled slashes
// taken out (its components were checked for "." and "..").
std::string absolute_path(const std::string& path) {
    std::string absolute = path;
    if (path.empty() || path[0] != '/') {
        // With a null buffer getcwd allocates the result itself, so it is released with free. When
        // it fails, the empty string returned here makes without_links refuse the path.
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return std::string();
        absolute = std::string(cwd.get()) + "/" + path;
    }
    std::string clean;
    // A slash is dropped when the last byte kept is a slash too: "/srv//docs/a.txt" becomes
    // "/srv/docs/a.txt". realpath never returns doubled slashes, so without this the comparison in
    // without_links would refuse such a path.
    for (char c : absolute)
        if (!(c == '/' && !clean.empty() && clean.back() == '/')) clean += c;
    // The size check keeps the root "/" itself.
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

// True when no component of the path is a symbolic link: the path resolved
// by the system is the path as written.
bool without_links(const std::string& path) {
    const std::string absolute = absolute_path(path);
    // realpath gives null for a path that does not exist, so a missing file is refused here as
    // well as one reached through a link.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved && !absolute.empty() && absolute == resolved.get();
}

// Only the text is folded to lower case, so the suffix must be passed in lower case: "A.HTML" ends
// with ".html".
bool ends_with(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

}  // namespace

bool document_path_acceptable(const std::string& path) {
    // The system calls take the path as a C string, which ends at the first 0 byte; they would
    // open a shorter path than the one looked up in the index.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    if (is_web_address(path)) return false;
    std::size_t at = 0;
    while (at <= path.size()) {
        // For the last component find gives npos, which min turns into the path's size; at then
        // becomes size + 1 and ends the loop. "a/.." yields "a" and then "..", and is refused.
        // Empty components pass.
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string component = path.substr(at, end - at);
        if (component == "." || component == "..") return false;
        at = end + 1;
    }
    return true;
}

std::string document_content_type(const std::string& path) {
    struct Suffix {
        const char* suffix;
        const char* type;
    };
    // Each suffix begins with its dot, so no path matches two entries and their order does not
    // matter: "x.shtml" does not end with ".html".
    static constexpr Suffix TYPES[] = {
        {".html", "text/html"}, {".htm", "text/html"},   {".shtml", "text/html"},  {".xhtml", "application/xhtml+xml"},
        {".txt", "text/plain"}, {".text", "text/plain"}, {".xml", "application/xml"}, {".css", "text/css"},
        {".pdf", "application/pdf"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},  {".svg", "image/svg+xml"},
    };
    for (const Suffix& entry : TYPES)
        if (ends_with(path, entry.suffix)) return entry.type;
    return "application/octet-stream";
}

bool read_local_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes, bool* too_large) {
    bytes.clear();
    if (too_large) *too_large = false;
    if (!document_path_acceptable(path) || !without_links(path)) return false;
    // O_NOFOLLOW makes the open fail if the last component has become a symbolic link since the
    // check above. O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the test for a
    // regular file then refuses it.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    struct stat status {};
    // fstat asks about the descriptor, not the path, so type and size belong to the very file that
    // is read below.
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    if (whole && size > limit) {
        if (too_large) *too_large = true;
        return false;
    }
    bytes.resize(std::min(size, limit));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(file.fd, &bytes[have], bytes.size() - have);
        // A signal may interrupt a read before any byte arrives; that is no failure, and the read
        // is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    // The file may have become shorter since fstat; the bytes are cut to what was really read, so
    // no zero filling is left at the end.
    bytes.resize(have);
    return true;
}

// One version of an index file: what identifies it on disk, and its paths.
struct RecordedPaths::Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::unordered_set<std::string> paths;

    bool same_file(const struct stat& status) const {
        return status.st_dev == device && status.st_ino == inode && status.st_size == size &&
               status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec;
    }
};

// Looks for a kept version first and reads the index file only when there is none for its present
// state. The shared pointer lets a request go on using its version while another thread replaces
// the one in the map.
std::shared_ptr<const RecordedPaths::Version> RecordedPaths::version_of(const std::string& index_file) {
    struct stat before {};
    if (::stat(index_file.c_str(), &before) != 0) return nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = versions_.find(index_file);
        if (found != versions_.end() && found->second->same_file(before)) return found->second;
    }
    // Read outside the lock: other requests go on meanwhile.
    auto version = std::make_shared<Version>();
    // The identity comes from the stat made before the read. Taken afterwards, it could label old
    // paths with the identity of a newer file.
    version->device = before.st_dev;
    version->inode = before.st_ino;
    version->size = before.st_size;
    version->modified = before.st_mtim;
    StringList paths;
    const bool sound = index_record_paths(index_file, paths);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
    }
    // A file that is not sound is not kept, so each later request for it reads it again.
    if (!sound) return nullptr;
    version->paths.insert(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    // Kept only when the file read is still the one looked at before: one
    // renamed in meanwhile is read again by the next request.
    struct stat after {};
    const bool unchanged = ::stat(index_file.c_str(), &after) == 0 && version->same_file(after);
    if (unchanged) {
        std::lock_guard<std::mutex> lock(mutex_);
        versions_[index_file] = version;
    }
    // A version that was not kept still answers this one request.
    return version;
}

bool RecordedPaths::holds(const std::string& index_file, const std::string& path) {
    const std::shared_ptr<const Version> version = version_of(index_file);
    return version && version->paths.count(path) != 0;
}

std::size_t RecordedPaths::reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

ServedDocument serve_document(const StringList& index_files, const std::string& path, RecordedPaths& recorded_paths) {
    ServedDocument document;
    if (!document_path_acceptable(path)) return document;
    bool recorded = false;
    for (const std::string& index_file : index_files) {
        if (recorded_paths.holds(index_file, path)) {
            recorded = true;
            break;
        }
    }
    bool too_large = false;
    // The order matters: the file is opened only when an index file records the path. A path that
    // is not recorded leaves too_large false and gets 404 whatever its size, so 413 is given for
    // recorded documents only.
    if (!recorded ||
        !read_local_file(path, static_cast<std::size_t>(MAX_DOCUMENT_BYTES), true, document.bytes, &too_large)) {
        if (too_large) document.status = 413;
        return document;
    }
    document.status = 200;
    document.content_type = document_content_type(path);
    return document;
}

}  // namespace fyndo
