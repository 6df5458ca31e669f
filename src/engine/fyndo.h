// engine/fyndo.h — the indexing and search engine as other programs use it:
// build an index file from the roots of a source, search a set of index
// files (the answer streamed to a sink or kept as data), merge index files,
// dump one.  The command line is one client; it adds the option walk, the
// printed answer and the exit statuses.
//
// A run that cannot go on throws fyndo::Error (support/error.h), whose kind
// says what happened; nothing here ends the process.  Each call works on
// objects of its own, so several searches may run at once, each on its own
// Searcher, as long as nothing changes the settings they read.
#pragma once

#include "config/settings.h"
#include "indexfile/index_reader.h"
#include "indexfile/run_index.h"
#include "merge/merge_run.h"
#include "search/answer.h"
#include "sources/data_source.h"
#include "support/error.h"
#include "support/run_listener.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fyndo {

// The version every program of the engine reports, and the index file a
// search or an index run uses when none is named.
constexpr char VERSION_TEXT[] = "1.3.1a";
constexpr char DEFAULT_INDEX_FILE[] = "index.fyndora";

// What an index run walks and where it writes.
struct IndexRequest {
    const IndexingDataSource* source = nullptr;  // null: the first source (the file system)
    StringList roots;                             // directories, files or start URLs, in order
    std::string index_file;
    // -u: update index_file (read back through its update record, the
    // file index_file + UPDATE_RECORD_SUFFIX, indexfile/update_record.h)
    // instead of reading every file.
    bool update = false;
};

// Walks the roots with the request's source (after checking the output and
// every root), drops the very common words and writes the index file under a
// temporary name, renamed over the target once complete.  An update (-u)
// first checks the index it replaces (refusing a merged or crawled one, or
// one made with other word settings, before anything is written), commits
// each unchanged file from its record instead of reading it, and writes a
// new record beside the index.  It tells what it does, its progress and its
// warnings to `listener` (support/run_listener.h), and writes nothing to
// standard output or error.
IndexSummary build_index(const Settings& settings, const SourceSettings& source_settings,
                         const IndexRequest& request, RunListener& listener);

// One search: the query of each request against its index files.  A Searcher
// keeps nothing from one run to the next; what it reads of each index file
// may be kept in a KeptIndexes that runs share (see IndexReader), for a
// program that searches the same files again and again.
class Searcher {
public:
    // The settings (and the kept tables, when given) must outlive the searcher.
    explicit Searcher(const Settings& settings, KeptIndexes* kept = nullptr) : settings_(settings), kept_(kept) {}

    // Reports the answer to `sink` as it comes.  An "err:" line that ends
    // the answer early is part of the answer; a run that cannot go on throws
    // Error.
    void run(const SearchRequest& request, AnswerSink& sink) const;
    // The whole answer as data.
    SearchAnswer run(const SearchRequest& request) const;

private:
    const Settings& settings_;
    KeptIndexes* kept_;
};

// Whether `path` is, byte for byte, the path of a file record of the index
// file (as a hit reports it).  False as well when the file cannot be opened,
// is no index file or is damaged.  Reads the file records one by one.
bool index_holds_path(const std::string& index_file, const std::string& path);

// The paths of all file records of the index file, in record order, as a hit
// reports them.  False (and `paths` empty) when the file cannot be opened,
// is no index file or is damaged.
bool index_record_paths(const std::string& index_file, StringList& paths);

// The "#" header lines of the index file as a search answer reports them,
// each without its newline.  Empty when the file cannot be opened or is no
// index file.
StringList index_header_lines(const std::string& index_file);

// Merges two or more index files into `output`, chaining two-input merges;
// the files in between are temporaries, gone when this returns or throws.
// Each step tells its stages, counts and warnings to `listener`.
void merge_index_files(const Settings& settings, const StringList& inputs, const std::string& output,
                       RunListener& listener, const MergeOptions& options = MergeOptions());

// Writes the readable form of an index file to `out`.  A file that cannot be
// opened or is no index file throws before anything is written; a damaged
// one throws after what could be read ("The index file "f" is damaged at
// byte N, in S.").
void dump_index(const Settings& settings, const std::string& index_file, std::FILE* out);

}  // namespace fyndo
