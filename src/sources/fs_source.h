// sources/fs_source.h — the file-system source ("File-System", id "fs").
// An FsWalk indexes the roots of one indexing run: directory trees, files of
// a directory before its subdirectories, each in byte order of their paths;
// it hands every document the file rules accept to its sink.
#pragma once

#include "config/settings.h"
#include "indexing/document_stream.h"
#include "sources/file_rules.h"
#include "support/run_listener.h"

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fyndo {

class FsWalk {
public:
    // Everything given must outlive the walk.
    FsWalk(const Settings& settings, const FileRules& rules, DocumentSink& sink, RunListener& listener);
    FsWalk(const FsWalk&) = delete;
    FsWalk& operator=(const FsWalk&) = delete;

    // Indexes a directory tree or a single regular file; anything else is
    // passed over.  A directory walked before, under this or an earlier
    // root, is not walked again.
    void index_root(const std::string& root);

private:
    struct PathEntry;
    // A directory by (device, inode).
    using DirectoryId = std::pair<dev_t, ino_t>;

    void index_file_entries(std::vector<PathEntry>& files);
    void index_directory(std::string dir);
    void visit_subdirectories(std::vector<PathEntry>& subdirectories);
    void index_single_file(std::string path);
    void report_skipped(const std::string& path, int error);
    void say(std::function<void()> step);

    const Settings& settings_;
    const FileRules& rules_;
    DocumentSink& sink_;
    RunListener& listener_;
    // Every directory entered during the run.  Followed links may lead to one
    // directory by many paths, and back up the tree; each directory is walked
    // once, under the first path that reaches it.
    std::set<DirectoryId> walked_directories_;
};

}  // namespace fyndo
