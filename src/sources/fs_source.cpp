// sources/fs_source.cpp — the file-system source: walks directory trees,
// files of a directory before its subdirectories, each in byte order of
// their paths, and hands every accepted document to the parser.
#include "sources/data_source.h"

#include "config/settings.h"
#include "indexing/parser.h"
#include "sources/file_rules.h"
#include "support/progress.h"
#include "support/support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace fyndo {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The directories being walked, from the root down to the current one, by
// (device, inode).  A followed link back to one of them would make the walk
// index the same files over and over until paths grew too long; such a
// directory is not entered again.
struct DirectoryId {
    dev_t device;
    ino_t inode;
};
std::vector<DirectoryId> walk_path;

// Marks a directory as on the walk path for as long as it is being walked.
class WalkPathEntry {
public:
    explicit WalkPathEntry(const DirectoryId& id) { walk_path.push_back(id); }
    ~WalkPathEntry() { walk_path.pop_back(); }
    WalkPathEntry(const WalkPathEntry&) = delete;
    WalkPathEntry& operator=(const WalkPathEntry&) = delete;
};

bool on_walk_path(const DirectoryId& id) {
    for (const DirectoryId& entry : walk_path)
        if (entry.device == id.device && entry.inode == id.inode) return true;
    return false;
}

struct PathEntry {
    std::string path;
    std::string title;
};

// Byte order of paths; equal paths keep their listing order.
void sort_paths(std::vector<PathEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PathEntry& a, const PathEntry& b) { return a.path < b.path; });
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

void index_file_entries(std::vector<PathEntry>& files, Progress& progress) {
    for (PathEntry& entry : files) {
        if (settings.verbosity == 3) std::printf("  %s", name_after_slash(entry.path).c_str());
        int words = 0;
        DocumentStream stream;
        if (stream.open(entry.path)) {
            bool no_contents = !settings.no_contents_suffixes.empty() &&
                               suffix_listed(entry.path, settings.no_contents_suffixes);
            words = parse_document(stream, entry.path, entry.title, no_contents);
            progress.document_done(stream.size());
            stream.close();
        }
        if (settings.verbosity == 3) {
            if (words)
                std::printf(" (%d words)\n", words);
            else
                std::printf(" (no words)\n");
            std::fflush(stdout);
        }
        std::string().swap(entry.path);
        std::string().swap(entry.title);
    }
}

void index_directory(std::string dir, Progress& progress);

void visit_subdirectories(std::vector<PathEntry>& subdirectories, Progress& progress) {
    for (PathEntry& entry : subdirectories) {
        if (settings.verbosity == 3)
            std::printf("\nIn dir \"%s\":\n", entry.path.c_str());
        else if (settings.verbosity == 2)
            std::printf("Checking dir \"%s\"...\n", entry.path.c_str());
        std::string path;
        path.swap(entry.path);
        index_directory(std::move(path), progress);
    }
}

void index_directory(std::string dir, Progress& progress) {
    if (is_symbolic_link(dir) && !settings.follow_symlinks) return;
    drop_trailing_slash(dir);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return;
    const DirectoryId id{st.st_dev, st.st_ino};
    if (on_walk_path(id)) return;
    WalkPathEntry on_path(id);
    progress.enter_directory(dir);

    if (!directory_contains_rules.empty()) {
        DirHandle listing(opendir(dir.c_str()));
        if (!listing) return;
        while (struct dirent* item = readdir(listing.get()))
            if (rule_list_matches(directory_contains_rules, item->d_name)) return;
    }
    DirHandle listing(opendir(dir.c_str()));
    if (!listing) return;

    std::vector<PathEntry> files, subdirectories;
    while (struct dirent* item = readdir(listing.get())) {
        std::string name(item->d_name);
        if (name.empty() || name[0] == '.') continue;
        if (rule_list_matches(filename_is_rules, name) || rule_list_matches(filename_contains_rules, name))
            continue;
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        if (is_symbolic_link(path) && !settings.follow_symlinks) continue;
        if (rule_list_matches(pathname_contains_rules, path)) continue;
        if (is_directory(path)) {
            subdirectories.push_back({path, std::string()});
            continue;
        }
        if (!index_only_suffixes.empty() && !suffix_listed(name, index_only_suffixes)) continue;
        std::string title;
        if (is_html_name(path)) {
            title = html_file_title(path, path);
            if (!title_allowed(title)) continue;
        } else {
            title = name;
        }
        files.push_back({std::move(path), std::move(title)});
    }
    listing.reset();

    sort_paths(files);
    sort_paths(subdirectories);
    index_file_entries(files, progress);
    std::vector<PathEntry>().swap(files);
    visit_subdirectories(subdirectories, progress);
}

void index_single_file(std::string path, Progress& progress) {
    if (is_symbolic_link(path) && !settings.follow_symlinks) return;
    drop_trailing_slash(path);
    if (rule_list_matches(filename_is_rules, path) || rule_list_matches(filename_contains_rules, path) ||
        rule_list_matches(pathname_contains_rules, path))
        return;
    if (!index_only_suffixes.empty() && !suffix_listed(path, index_only_suffixes)) return;
    std::string title;
    if (is_html_name(path)) {
        title = html_file_title(path, path);
        if (!title_allowed(title)) return;
    } else {
        title = name_after_slash(path);
    }
    std::vector<PathEntry> one{{std::move(path), std::move(title)}};
    index_file_entries(one, progress);
}

}  // namespace

void fs_index_root(const std::string& root, Progress& progress) {
    if (is_directory(root)) {
        if (settings.verbosity >= 2) std::printf("\nChecking dir \"%s\"...\n", root.c_str());
        index_directory(root, progress);
    } else if (is_regular_file(root)) {
        if (settings.verbosity >= 2) std::printf("\nChecking file \"%s\"...\n", root.c_str());
        index_single_file(root, progress);
    }
}

}  // namespace fyndo
