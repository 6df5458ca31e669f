// sources/fs_source.cpp — the file-system source: walks directory trees,
// files of a directory before its subdirectories, each in byte order of
// their paths, and hands every accepted document to the sink.
#include "sources/fs_source.h"

#include "sources/data_source.h"
#include "support/run_listener.h"
#include "support/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Says that a file or directory of the walk is skipped because it cannot be
// read, and why.
void FsWalk::report_skipped(const std::string& path, int error) {
    say([this, path, error] { listener_.entry_skipped(path, error); });
}

// Everything the walk tells goes through the sink, which may index the
// documents before it later, on other threads: it runs the step after
// what they tell.
void FsWalk::say(std::function<void()> step) { sink_.queue_step(std::move(step)); }

struct FsWalk::PathEntry {
    std::string path;
    std::string title;      // none for an HTML file: the sink reads its <title>
    bool reported = false;  // already said to be unreadable
    bool html = false;
    FileStatus status{};    // as the listing read it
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

}  // namespace

FsWalk::FsWalk(const Settings& settings, const FileRules& rules, DocumentSink& sink, RunListener& listener)
    : settings_(settings), rules_(rules), sink_(sink), listener_(listener) {}

void FsWalk::index_file_entries(std::vector<PathEntry>& files) {
    for (PathEntry& entry : files) {
        const bool no_contents = !settings_.no_contents_suffixes.empty() &&
                                 suffix_listed(entry.path, settings_.no_contents_suffixes);
        const bool reported = entry.reported;
        auto said = [this, path = entry.path, reported](const QueuedFile& file) {
            if (file.opened) listener_.document_read(file.size);
            if (!file.filter_failure.empty()) listener_.filter_failed(path, file.filter_failure);
            listener_.file_indexed(path, file.words, file.binary);
            // A pipe or device is never read, and not said to be skipped.
            if (!file.opened && file.open_error != 0 && !reported) listener_.entry_skipped(path, file.open_error);
        };
        if (entry.html)
            sink_.queue_html_file(entry.path, no_contents,
                                  [rules = &rules_](std::string_view title) { return rules->title_allowed(title); },
                                  std::move(said), entry.status);
        else
            sink_.queue_file(entry.path, entry.title, no_contents, std::move(said), entry.status);
        std::string().swap(entry.path);
        std::string().swap(entry.title);
    }
}

void FsWalk::visit_subdirectories(std::vector<PathEntry>& subdirectories) {
    for (PathEntry& entry : subdirectories) {
        say([this, path = entry.path] { listener_.subdirectory_begins(path); });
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
    say([this, dir] { listener_.directory_entered(dir); });

    if (!rules_.directory_contains.empty()) {
        DirHandle listing(opendir(dir.c_str()));
        if (!listing) return report_skipped(dir, errno);
        while (struct dirent* item = readdir(listing.get()))
            if (rules_.directory_contains.any_matches(item->d_name)) return;
    }
    DirHandle listing(opendir(dir.c_str()));
    if (!listing) return report_skipped(dir, errno);

    // The listing tells most entries' kind.  When the walk may look into
    // the directory (and a path is not too long to look up), a regular
    // file's status is left for the sink to read if it needs it, and a
    // subdirectory's for its own walk: a stat is a system call of its own.
    const bool searchable = ::faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) == 0;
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
        // Only a link, or an entry of a kind the listing does not tell,
        // needs a look of its own.
        const bool maybe_link = item->d_type == DT_LNK || item->d_type == DT_UNKNOWN;
        if (maybe_link && is_symbolic_link(path) && !settings_.follow_symlinks) continue;
        if (rules_.pathname_contains.any_matches(path)) continue;
        const bool known = searchable && path.size() < PATH_MAX;
        if (known && item->d_type == DT_DIR) {
            subdirectories.push_back({path, std::string()});
            continue;
        }
        if (known && item->d_type == DT_REG) {
            if (!rules_.index_only_suffixes.empty() && !suffix_listed(name, rules_.index_only_suffixes)) continue;
            const bool html = is_html_name(path);
            files.push_back({std::move(path), html ? std::string() : std::move(name), false, html, FileStatus()});
            continue;
        }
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
        const bool html = is_html_name(path);
        files.push_back({std::move(path), html ? std::string() : std::move(name), !status_read, html,
                         status_read ? file_status(status) : FileStatus()});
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
    const bool html = is_html_name(path);
    std::string title = html ? std::string() : base_name(path);
    std::vector<PathEntry> one{{std::move(path), std::move(title), false, html}};
    index_file_entries(one);
}

void FsWalk::index_root(const std::string& root) {
    if (is_directory(root)) {
        say([this, root] { listener_.root_begins(root, true); });
        index_directory(root);
    } else if (is_regular_file(root)) {
        say([this, root] { listener_.root_begins(root, false); });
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
                    DocumentSink& sink, RunListener& listener) {
    FsWalk walk(settings, source_settings.file_rules, sink, listener);
    try {
        for (const std::string& root : roots) walk.index_root(root);
    } catch (...) {
        // What the documents before the error say comes first (an error
        // met indexing one of them is thrown here instead).
        sink.finish_queue();
        throw;
    }
    sink.finish_queue();
}

}  // namespace fyndo
