// indexfile/run_index.h — an indexing run's index file: the steps after
// the last document.
//
// The run's words are walked twice, in word order, in pieces
// (indexing/word_pieces.h) on the run's threads, each piece's work on any
// thread and its step on the calling thread in piece order: the first walk
// counts the words and makes the very common ones stop words, the second
// encodes each piece's entries and writes them in its turn.  Then come the
// stop words, the file records, the file offsets and the meta names; the
// file is written under a temporary name and moved into place.  An update
// run adds the words its record kept and writes a new record beside the
// index.  Every index run goes through write_run_index; the tests and the
// fuzz targets call the same.
#pragma once

#include "support/run_listener.h"

#include <cstddef>
#include <functional>
#include <string>

namespace fyndo {

struct Settings;
class FileList;
class IndexWriter;
class IndexingRun;
class OrderedWork;
class StopWords;
class UpdateRecord;
class UpdateRecordWriter;
class WordPieces;
struct EncodedWords;
struct EncodedRecordWords;

// What an index run did.
struct IndexSummary {
    long files = 0;           // documents indexed
    long unique_words = 0;    // words written (stop words not counted)
    long removed_common = 0;  // words removed as too common
};

// An update run's part of the writing.
struct RunUpdate {
    // The record of the index the run replaces, when there is one to trust:
    // the words of the files the run kept are read from it.
    UpdateRecord* record = nullptr;
    UpdateCounts counts;      // what the walk did with the files
};

// The first walk: counts the words into `summary` and makes the very
// common ones stop words of the run, in word order.
void count_words(const WordPieces& pieces, IndexingRun& run, IndexSummary& summary);
// The second: each piece's words that are not stop words encoded on one of
// `threads` threads for the index (and the update record, when there is
// one), written in its turn; then the word section ends.  `encode`, when
// given, encodes a piece in place of each_word and the writers (an
// update's, UpdatePieces::encode).
// The pieces run on the threads of `on` when it is given.
using PieceEncoding = std::function<void(std::size_t piece, EncodedWords& index, EncodedRecordWords* record)>;
void write_words(const WordPieces& pieces, const StopWords& stop_words, const FileList& files, int threads,
                 IndexWriter& writer, UpdateRecordWriter* record, const PieceEncoding& encode = PieceEncoding(),
                 OrderedWork* on = nullptr);

// Writes the run's index file `index_file` (and with `update`, its update
// record; with WordPositions, its word positions file), telling its steps
// to `listener`.  `start`: when the run began (seconds since the epoch),
// for the stamps that tie those files to the index.  Throws Error when a
// file cannot be written, or when the update's record proves damaged.
IndexSummary write_run_index(const Settings& settings, IndexingRun& run, const std::string& index_file,
                             long long start, const RunUpdate* update, RunListener& listener);

}  // namespace fyndo
