// sources/fs_source.cpp — the file-system source: walks directory trees,
// files of a directory before its subdirectories, each in byte order of
// their paths, and hands every accepted document to the sink.
#include "sources/fs_source.h"

#include "sources/data_source.h"
#include "support/reporter.h"
#include "support/support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fyndo {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace

// Says on standard error, at every verbosity, that a file or directory of
// the walk is skipped because it cannot be read, and why.
void FsWalk::report_skipped(const std::string& path, int error) {
    reporter_.warn("Skipped \"" + std::string(path.c_str()) + "\" (" + std::strerror(error) + ").",
                   Reporter::FlushStdout::yes);
}

struct FsWalk::PathEntry {
    std::string path;
    std::string title;
    bool reported = false;  // already said to be unreadable
};

namespace {

// Byte order of paths; equal paths keep their listing order.
template <typename Entry>
void sort_paths(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.path < b.path; });
}

// Removes one trailing '/', but never empties the path ("/" stays "/").
void drop_trailing_slash(std::string& path) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
}

// The text after the last '.' of the whole path begins with "htm"/"HTM" or
// is "shtml"/"SHTML" at its start; case-sensitive.
bool is_html_name(std::string_view path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = path.substr(dot + 1);
    if (extension.empty()) return false;
    auto starts = [&](std::string_view prefix) { return extension.substr(0, prefix.size()) == prefix; };
    return starts("htm") || starts("HTM") || starts("shtml") || starts("SHTML");
}

std::string name_after_slash(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FsWalk::FsWalk(const Settings& settings, const FileRules& rules, DocumentSink& sink, Reporter& reporter)
    : settings_(settings), rules_(rules), sink_(sink), reporter_(reporter) {}

void FsWalk::index_file_entries(std::vector<PathEntry>& files) {
    for (PathEntry& entry : files) {
        if (settings_.verbosity == 3) std::printf("  %s", name_after_slash(entry.path).c_str());
        int words = 0;
        int open_error = 0;  // stays 0 for a pipe or device, which is never read
        DocumentStream stream;
        if (stream.open(entry.path)) {
            bool no_contents = !settings_.no_contents_suffixes.empty() &&
                               suffix_listed(entry.path, settings_.no_contents_suffixes);
            words = sink_.add_document(stream, entry.path, entry.title, no_contents);
            reporter_.progress().document_done(stream.size());
            stream.close();
        } else {
            open_error = errno;
        }
        if (settings_.verbosity == 3) {
            if (words)
                std::printf(" (%d words)\n", words);
            else
                std::printf(" (no words)\n");
            std::fflush(stdout);
        }
        if (open_error != 0 && !entry.reported) report_skipped(entry.path, open_error);
        std::string().swap(entry.path);
        std::string().swap(entry.title);
    }
}

void FsWalk::visit_subdirectories(std::vector<PathEntry>& subdirectories) {
    for (PathEntry& entry : subdirectories) {
        if (settings_.verbosity == 3)
            std::printf("\nIn dir \"%s\":\n", entry.path.c_str());
        else if (settings_.verbosity == 2)
            std::printf("Checking dir \"%s\"...\n", entry.path.c_str());
        std::string path;
        path.swap(entry.path);
        index_directory(std::move(path));
    }
}

void FsWalk::index_directory(std::string dir) {
    if (is_symbolic_link(dir) && !settings_.follow_symlinks) return;
    drop_trailing_slash(dir);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return report_skipped(dir, errno);
    if (!walked_directories_.insert(DirectoryId(st.st_dev, st.st_ino)).second) return;
    reporter_.progress().enter_directory(dir);

    if (!rules_.directory_contains.empty()) {
        DirHandle listing(opendir(dir.c_str()));
        if (!listing) return report_skipped(dir, errno);
        while (struct dirent* item = readdir(listing.get()))
            if (rules_.directory_contains.any_matches(item->d_name)) return;
    }
    DirHandle listing(opendir(dir.c_str()));
    if (!listing) return report_skipped(dir, errno);

    std::vector<PathEntry> files, subdirectories;
    std::vector<std::pair<std::string, int>> unreadable;  // (path, errno)
    while (struct dirent* item = readdir(listing.get())) {
        std::string name(item->d_name);
        if (name.empty() || name[0] == '.') continue;
        if (rules_.filename_is.any_matches(name) || rules_.filename_contains.any_matches(name))
            continue;
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        if (is_symbolic_link(path) && !settings_.follow_symlinks) continue;
        if (rules_.pathname_contains.any_matches(path)) continue;
        // An entry whose status cannot be read (its path too long, a link
        // that leads nowhere) is said before the files are indexed, and
        // taken for a file, which gives no words.
        struct stat status;
        const bool status_read = ::stat(path.c_str(), &status) == 0;
        if (status_read && S_ISDIR(status.st_mode)) {
            subdirectories.push_back({path, std::string()});
            continue;
        }
        if (!status_read) unreadable.emplace_back(path, errno);
        if (!rules_.index_only_suffixes.empty() && !suffix_listed(name, rules_.index_only_suffixes)) continue;
        std::string title;
        if (is_html_name(path)) {
            title = html_file_title(path, path);
            if (!rules_.title_allowed(title)) continue;
        } else {
            title = name;
        }
        files.push_back({std::move(path), std::move(title), !status_read});
    }
    listing.reset();

    std::sort(unreadable.begin(), unreadable.end());
    for (const auto& [path, error] : unreadable) report_skipped(path, error);
    sort_paths(files);
    sort_paths(subdirectories);
    index_file_entries(files);
    std::vector<PathEntry>().swap(files);
    visit_subdirectories(subdirectories);
}

void FsWalk::index_single_file(std::string path) {
    if (is_symbolic_link(path) && !settings_.follow_symlinks) return;
    drop_trailing_slash(path);
    if (rules_.filename_is.any_matches(path) || rules_.filename_contains.any_matches(path) ||
        rules_.pathname_contains.any_matches(path))
        return;
    if (!rules_.index_only_suffixes.empty() && !suffix_listed(path, rules_.index_only_suffixes)) return;
    std::string title;
    if (is_html_name(path)) {
        title = html_file_title(path, path);
        if (!rules_.title_allowed(title)) return;
    } else {
        title = name_after_slash(path);
    }
    std::vector<PathEntry> one{{std::move(path), std::move(title)}};
    index_file_entries(one);
}

void FsWalk::index_root(const std::string& root) {
    if (is_directory(root)) {
        if (settings_.verbosity >= 2) std::printf("\nChecking dir \"%s\"...\n", root.c_str());
        index_directory(root);
    } else if (is_regular_file(root)) {
        if (settings_.verbosity >= 2) std::printf("\nChecking file \"%s\"...\n", root.c_str());
        index_single_file(root);
    }
}

void fs_check_root(const std::string& root) {
    struct stat st;
    int error = 0;
    if (::stat(root.c_str(), &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        if (DirHandle listing{opendir(root.c_str())}; !listing) error = errno;
    } else if (S_ISREG(st.st_mode)) {
        int fd = open_regular_file(root);
        if (fd < 0) error = errno;
        else ::close(fd);
    }
    if (error) fatal_error("Couldn't index \"" + root + "\" (" + std::strerror(error) + ").");
}

void fs_index_roots(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                    DocumentSink& sink, Reporter& reporter) {
    FsWalk walk(settings, source_settings.file_rules, sink, reporter);
    for (const std::string& root : roots) walk.index_root(root);
}

}  // namespace fyndo
