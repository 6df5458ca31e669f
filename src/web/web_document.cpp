// web/web_document.cpp — serving indexed documents and their pages'
// resources, and nothing else.
#include "web/web_document.h"

#include "engine/fyndo.h"
#include "indexing/document_filter.h"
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
    // A negative fd holds nothing, so the early returns after a failed open_checked need no
    // cleanup of their own.
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// With a null buffer and size 0, getcwd allocates the string itself, so it is released with free.
// A failure gives an empty string, which absolute_in hands on as an empty path.
std::string working_folder() {
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string();
}

// The path with doubled slashes and a trailing one taken out.
std::string without_extra_slashes(const std::string& path) {
    std::string clean;
    clean.reserve(path.size());
    // "//a///b/" becomes "/a/b". The size test on the trailing slash keeps "/" itself from
    // becoming empty.
    for (char c : path)
        if (!(c == '/' && !clean.empty() && clean.back() == '/')) clean += c;
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

// The path made absolute against `folder` (the working folder when empty).
std::string absolute_in(const std::string& folder, const std::string& path) {
    if (!path.empty() && path[0] == '/') return without_extra_slashes(path);
    const std::string base = folder.empty() ? working_folder() : folder;
    // No base, no path: open_checked refuses an empty path, so an unknown working folder ends as a
    // file that cannot be opened.
    if (base.empty()) return std::string();
    return without_extra_slashes(base + "/" + path);
}

// True when no component of the absolute path is a symbolic link: the path
// resolved by the system is the path as written.
bool without_links(const std::string& absolute) {
    // realpath gives null for a path that does not exist, so a missing file fails here too. Its
    // result has single slashes and no trailing one, so the path must have been through
    // without_extra_slashes first: "/a//b" would not equal "/a/b" and would pass for a link.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(absolute.c_str(), nullptr), &std::free);
    return resolved && absolute == resolved.get();
}

// Only the text is folded, and only A-Z: the suffix must be given in lower case. "PAGE.HTML" ends
// with ".html".
bool ends_with_folded(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    if (text.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

struct Suffix {
    const char* suffix;
    const char* type;
    bool resource;  // a page's style sheet, script, image or font
};
// Each suffix starts with its dot, so at most one entry fits a path and the order does not matter:
// "a.shtml" does not end with ".html". Keep new entries in lower case, as ends_with_folded needs.
constexpr Suffix SUFFIX_TYPES[] = {
    {".html", "text/html", false},      {".htm", "text/html", false},
    {".shtml", "text/html", false},     {".xhtml", "application/xhtml+xml", false},
    {".xml", "application/xml", false}, {".css", "text/css", true},
    {".js", "text/javascript", true},   {".png", "image/png", true},
    {".jpg", "image/jpeg", true},       {".jpeg", "image/jpeg", true},
    {".gif", "image/gif", true},        {".svg", "image/svg+xml", true},
    {".ico", "image/vnd.microsoft.icon", true}, {".webp", "image/webp", true},
    {".woff", "font/woff", true},       {".woff2", "font/woff2", true},
    {".ttf", "font/ttf", true},         {".otf", "font/otf", true},
};

const Suffix* suffix_of(const std::string& path) {
    for (const Suffix& entry : SUFFIX_TYPES)
        if (ends_with_folded(path, entry.suffix)) return &entry;
    return nullptr;
}

// Opens the file at an absolute path under the rules of read_local_file.
int open_checked(const std::string& absolute, struct stat& status) {
    if (absolute.empty() || absolute[0] != '/' || !document_path_acceptable(absolute) || !without_links(absolute))
        return -1;
    // O_NOFOLLOW refuses a link put in the file's place since without_links looked. O_NONBLOCK
    // keeps the open from waiting on a FIFO that has no writer, before the test below can refuse
    // it. O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // The tests are made on the open descriptor, so they speak of the very file that will be read.
    // A link count other than 1 means the file has another name as well, perhaps outside the
    // folders served, or has none left.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor, and status is filled in for it.
    return fd;
}

// Finds a component that starts with a dot only after a slash. A relative path's first component
// would be missed, so it is asked about absolute paths.
bool has_hidden_component(const std::string& path) {
    return path.find("/.") != std::string::npos;
}

}  // namespace

bool document_path_acceptable(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    if (is_web_address(path)) return false;
    std::size_t at = 0;
    // The bound is <= so that the component after the last slash is looked at, an empty one
    // included. When no slash is left, std::min turns npos into the path's end. Whole components
    // are compared: "a/../b" is refused, while "a..b" and "..." pass.
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string_view component(path.data() + at, end - at);
        if (component == "." || component == "..") return false;
        at = end + 1;
    }
    return true;
}

// Turns a path as the index stores it into the file's name. "a%22b" gives a double quote between a
// and b, "%0A" a line feed, and "a%2522" the literal name "a%22". A '%' that starts no such escape
// stands for itself, so "%41" and a final "%25" stay as they are.
std::string record_path_name(const std::string& record_path) {
    std::string name;
    name.reserve(record_path.size());
    for (std::size_t i = 0; i < record_path.size(); ++i) {
        if (record_path[i] != '%') {
            name += record_path[i];
            continue;
        }
        // A '%' with some "25", then "22" or "0A": the "25"s stand for '%'
        // each (the first for this one), the end for its character.
        std::size_t j = i + 1;
        std::size_t percents = 0;
        // j never passes the string's end, since it moves only over a matched "25"; compare would
        // throw beyond it.
        while (record_path.compare(j, 2, "25") == 0) {
            j += 2;
            ++percents;
        }
        const bool quote = record_path.compare(j, 2, "22") == 0;
        const bool line_end = record_path.compare(j, 2, "0A") == 0;
        if (!quote && !line_end) {
            name += '%';
            continue;
        }
        if (percents == 0) {
            name += quote ? '"' : '\n';
            // The loop's own ++i then steps past the escape's last character.
            i = j + 1;
        } else {
            // "%25" stored for a '%' that an escape follows: one '%' here,
            // the rest read on.
            name += '%';
            // Skips this '%' and, with the loop's ++i, its "25". What follows has no '%' of its
            // own in front, so it is copied as plain text: "%252522" gives "%2522".
            i += 2;
        }
    }
    return name;
}

std::string suffix_content_type(const std::string& path) {
    const Suffix* suffix = suffix_of(path);
    return suffix ? suffix->type : "";
}

bool is_page_resource(const std::string& path) {
    const Suffix* suffix = suffix_of(path);
    return suffix && suffix->resource;
}

// When as_utf8 has nothing to change, the bytes are taken to be UTF-8 already; otherwise they are
// labelled windows-1252.
std::string text_content_type(const std::string& bytes) {
    return as_utf8(bytes) == bytes ? "text/plain; charset=utf-8" : "text/plain; charset=windows-1252";
}

bool read_local_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes, bool* too_large) {
    bytes.clear();
    return read_local_file_on(path, limit, whole, bytes, too_large);
}

// What bytes already holds is taken as the start of the file, and reading goes on from there. With
// 4096 bytes held, a limit of 10000 and a file of 8192, the last 4096 are added. With `whole`, a
// file over the limit is refused instead of cut.
bool read_local_file_on(const std::string& path, std::size_t limit, bool whole, std::string& bytes, bool* too_large) {
    // Cleared first, so that after a false return it tells a file over the limit from every other
    // refusal.
    if (too_large) *too_large = false;
    if (!document_path_acceptable(path)) return false;
    struct stat status {};
    Descriptor file{open_checked(absolute_in("", path), status)};
    if (file.fd < 0) return false;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    if (whole && size > limit) {
        if (too_large) *too_large = true;
        return false;
    }
    std::size_t have = bytes.size();
    // Without this the resize below would cut bytes already held whenever the limit or the file is
    // smaller than they are.
    if (have >= std::min(size, limit)) return true;
    bytes.resize(std::min(size, limit));
    while (have < bytes.size()) {
        const ssize_t got = ::pread(file.fd, &bytes[have], bytes.size() - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        // 0 means the file has become shorter since fstat. The resize after the loop then drops
        // the part that was never filled.
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return true;
}

// One version of an index file: what identifies it on disk, and its
// documents.
struct DocumentStore::Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::string folder;  // where its relative paths count from
    std::unordered_set<std::string> records;
    std::unordered_set<std::string> files;    // the absolute paths its records name
    std::unordered_set<std::string> folders;  // the folders that hold those files
    std::size_t relative = 0, relative_found = 0;  // of the relative paths tried, how many lead to a file

    // An index renamed into place normally shows as another inode, one rewritten in place as
    // another size or time, which is compared to the nanosecond.
    bool same_file(const struct stat& status) const {
        return status.st_dev == device && status.st_ino == inode && status.st_size == size &&
               status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec;
    }
    // The null test comes after record_path_name, so it applies to the name that would be opened.
    // An empty result means that the record names no local file.
    std::string file_of(const std::string& record) const {
        if (is_web_address(record)) return std::string();
        const std::string name = record_path_name(record);
        if (name.empty() || name.find('\0') != std::string::npos) return std::string();
        return absolute_in(folder, name);
    }
};

DocumentStore::DocumentStore(const Settings& settings, StringList index_files, std::string folder)
    : settings_(settings), index_files_(std::move(index_files)), folder_(std::move(folder)) {
    // Made absolute once, so that a later change of the working folder does not move it.
    if (!folder_.empty()) folder_ = absolute_in("", folder_);
}

DocumentStore::~DocumentStore() = default;

// Gives the documents of one index file as it is on disk now, read again only when stat shows a
// change. The result is shared and const: a request keeps the version it was given even when
// another thread replaces the map's entry. Null when the number is out of range or the file cannot
// be looked at or read.
std::shared_ptr<const DocumentStore::Version> DocumentStore::version_of(std::size_t index_number) {
    if (index_number >= index_files_.size()) return nullptr;
    const std::string& index_file = index_files_[index_number];
    struct stat before {};
    if (::stat(index_file.c_str(), &before) != 0) return nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = versions_.find(index_number);
        if (found != versions_.end() && found->second->same_file(before)) return found->second;
    }
    // Read outside the lock: other requests go on meanwhile.
    auto version = std::make_shared<Version>();
    // The identity comes from the stat made before reading, so a change during the read shows when
    // it is compared with the one made afterwards.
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
    if (!sound) return nullptr;

    // The folder of relative paths: the one given, else the index file's
    // own or the working folder, where more of a sample lead to files.
    version->folder = folder_;
    StringList relative;
    for (const std::string& path : paths)
        if (!path.empty() && path[0] != '/' && !is_web_address(path)) relative.push_back(record_path_name(path));
    if (!relative.empty()) {
        const std::size_t tries = std::min<std::size_t>(relative.size(), 32);
        const auto found_in = [&](const std::string& folder) {
            std::size_t found = 0;
            for (std::size_t i = 0; i < tries; ++i) {
                struct stat status {};
                // Spreads the sample over the whole list: with 100 paths and 32 tries it takes
                // numbers 0, 3, 6 and so on to 96. With 32 or fewer, every path is tried once.
                const std::string& name = relative[i * relative.size() / tries];
                if (::lstat(absolute_in(folder, name).c_str(), &status) == 0) ++found;
            }
            return found;
        };
        if (version->folder.empty()) {
            const std::string working = working_folder();
            std::string own = absolute_in("", index_file);
            // At least one character is kept, so an index file directly in the root gives "/" and
            // not an empty folder.
            own = own.substr(0, std::max<std::size_t>(own.rfind('/'), 1));
            const std::size_t in_working = found_in(working), in_own = found_in(own);
            // A tie, such as no file found from either, goes to the working folder.
            version->folder = in_own > in_working ? own : working;
        }
        version->relative = tries;
        // Counted for a given folder as well, since unresolved_warnings reports on whichever
        // folder is used.
        version->relative_found = found_in(version->folder);
    }
    for (std::string& path : paths) {
        const std::string file = version->file_of(path);
        if (!file.empty()) {
            version->folders.insert(file.substr(0, std::max<std::size_t>(file.rfind('/'), 1)));
            version->files.insert(file);
        }
        // Moved last, because file_of above still needs the path. records keeps paths as stored,
        // escapes included, while files holds the decoded absolute names, so lookups must use the
        // matching form.
        version->records.insert(std::move(path));
    }
    // Kept only when the file read is still the one looked at before: one
    // renamed in meanwhile is read again by the next request.
    struct stat after {};
    const bool unchanged = ::stat(index_file.c_str(), &after) == 0 && version->same_file(after);
    if (unchanged) {
        std::lock_guard<std::mutex> lock(mutex_);
        versions_[index_number] = version;
    }
    return version;
}

std::string DocumentStore::file_of_record(std::size_t index_number, const std::string& record_path) {
    if (is_web_address(record_path)) return std::string();
    const std::shared_ptr<const Version> version = version_of(index_number);
    // Without a readable index, the path is resolved against the given folder, or the working
    // folder when none was given.
    if (version) return version->file_of(record_path);
    const std::string name = record_path_name(record_path);
    return absolute_in(folder_, name);
}

bool DocumentStore::holds(const std::string& record_path) {
    for (std::size_t i = 0; i < index_files_.size(); ++i) {
        const std::shared_ptr<const Version> version = version_of(i);
        if (version && version->records.count(record_path)) return true;
    }
    return false;
}

// Gives up to `limit` bytes of the document, through its filter when it has one. `filtered`
// becomes true only when a filter's output is returned.
bool DocumentStore::document_bytes(const std::string& absolute_path, std::size_t limit, std::string& bytes,
                                   bool* filtered) {
    bytes.clear();
    if (filtered) *filtered = false;
    if (const FileFilter* filter = filter_for(settings_.file_filters, absolute_path)) {
        struct stat status {};
        // The descriptor is not read from: opening it puts the file to the same tests as a direct
        // read before the filter is handed its path.
        Descriptor checked{open_checked(absolute_path, status)};
        if (checked.fd < 0) return false;
        FilterOutput output = run_filter(*filter, absolute_path, settings_.filter_time_limit, limit);
        if (!output.failure.empty()) return false;
        if (filtered) *filtered = true;
        bytes = std::move(output.bytes);
        return true;
    }
    return read_local_file(absolute_path, limit, false, bytes);
}

bool DocumentStore::read_on(const std::string& absolute_path, std::size_t limit, std::string& bytes) {
    // A filter's output cannot be taken up at an offset of the file, so such documents are refused
    // here and bytes is left alone.
    if (filtered(absolute_path)) return false;
    return read_local_file_on(absolute_path, limit, false, bytes);
}

bool DocumentStore::filtered(const std::string& absolute_path) const {
    return filter_for(settings_.file_filters, absolute_path) != nullptr;
}

// Any failure but a file over the limit, which sets 413, returns the document with the status it
// was created with; 200 is set only once the bytes and type are in place.
ServedDocument DocumentStore::serve_document_file(const std::string& absolute_path) {
    ServedDocument document;
    bool filtered = false;
    if (filter_for(settings_.file_filters, absolute_path)) {
        if (!document_bytes(absolute_path, static_cast<std::size_t>(MAX_DOCUMENT_BYTES), document.bytes, &filtered))
            return document;
        // The suffix describes the file before filtering, so the type comes from the output's
        // bytes.
        document.content_type = text_content_type(document.bytes);
    } else {
        bool too_large = false;
        if (!read_local_file(absolute_path, static_cast<std::size_t>(MAX_DOCUMENT_BYTES), true, document.bytes,
                             &too_large)) {
            if (too_large) document.status = 413;
            return document;
        }
        document.content_type = suffix_content_type(absolute_path);
        // An indexed file of another name is text: README, copyright, ...
        if (document.content_type.empty()) document.content_type = text_content_type(document.bytes);
    }
    document.status = 200;
    return document;
}

// The path must match a record exactly as stored. The first index file that holds it and yields a
// local name decides the answer, even when that file then cannot be read.
ServedDocument DocumentStore::serve_record(const std::string& record_path) {
    if (!document_path_acceptable(record_path)) return ServedDocument();
    for (std::size_t i = 0; i < index_files_.size(); ++i) {
        const std::shared_ptr<const Version> version = version_of(i);
        if (version && version->records.count(record_path)) {
            const std::string file = version->file_of(record_path);
            if (!file.empty()) return serve_document_file(file);
        }
    }
    return ServedDocument();
}

ServedDocument DocumentStore::serve_file(const std::string& absolute_path) {
    if (absolute_path.empty() || absolute_path[0] != '/' || !document_path_acceptable(absolute_path))
        return ServedDocument();
    // Brings the path to the form of the files and folders sets, which absolute_in built the same
    // way.
    const std::string path = without_extra_slashes(absolute_path);
    // Gathered once, so that both searches below see the same versions and each index file is
    // looked at once per request.
    std::vector<std::shared_ptr<const Version>> versions;
    for (std::size_t i = 0; i < index_files_.size(); ++i)
        if (std::shared_ptr<const Version> version = version_of(i)) versions.push_back(std::move(version));
    for (const auto& version : versions)
        if (version->files.count(path)) return serve_document_file(path);
    // Tested after the indexed files, so a document that is itself indexed is served from a hidden
    // folder, but a resource is not.
    if (!is_page_resource(path) || has_hidden_component(path)) return ServedDocument();
    // A resource beside or below a folder that holds indexed documents.
    std::string folder = path;
    bool beside_documents = false;
    while (!beside_documents) {
        const std::size_t slash = folder.rfind('/');
        // Stops before the root: were "/" tried, one indexed document directly in it would put
        // every resource on the system below a document folder. For "/srv/docs/img/a.png" the loop
        // tries "/srv/docs/img", then "/srv/docs", then "/srv".
        if (slash == std::string::npos || slash == 0) break;
        folder.resize(slash);
        for (const auto& version : versions)
            if (version->folders.count(folder)) beside_documents = true;
    }
    if (!beside_documents) return ServedDocument();
    ServedDocument document;
    bool too_large = false;
    if (!read_local_file(path, static_cast<std::size_t>(MAX_DOCUMENT_BYTES), true, document.bytes, &too_large)) {
        if (too_large) document.status = 413;
        return document;
    }
    document.status = 200;
    document.content_type = suffix_content_type(path);
    return document;
}

StringList DocumentStore::unresolved_warnings() {
    StringList warnings;
    for (std::size_t i = 0; i < index_files_.size(); ++i) {
        const std::shared_ptr<const Version> version = version_of(i);
        // A zero count of tries means the index has no relative paths, so there is nothing to warn
        // of. One file found in the sample is enough to keep quiet.
        if (!version || version->relative == 0 || version->relative_found > 0) continue;
        warnings.push_back("The relative paths that " + index_files_[i] + " records lead to no file from " +
                           version->folder + ": its documents cannot be shown (-r names the folder they count from).");
    }
    return warnings;
}

std::size_t DocumentStore::reads() const {
    // version_of raises the count under the same mutex, from whichever thread is reading an index.
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

}  // namespace fyndo
