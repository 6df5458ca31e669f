// indexing/parser.h — turns one document's bytes into word occurrences.
// A source hands each accepted document to the run, which parses it; HTML and plain
// text are both read as HTML.  Tags go to the structure, comment and META
// handling of html.h.
#pragma once

#include "indexing/document_stream.h"
#include "vocabulary/word_finish.h"
#include "indexing/word_table.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

struct FileEntry;
struct Settings;
class StopWords;
class DocumentWords;

// Turns documents into word occurrences of one word table.  It reads the
// settings and the stop words and keeps the current document's records and
// its memo of finished words; while parsing, it changes nothing else but
// the word table it commits each document's records to.
class DocumentParser {
public:
    DocumentParser(const Settings& settings, const StopWords& stop_words, WordTable& words);
    // A parser that keeps each document's records for take_records()
    // instead of committing them to a table: it parses apart from the run.
    DocumentParser(const Settings& settings, const StopWords& stop_words);
    ~DocumentParser();
    DocumentParser(const DocumentParser&) = delete;
    DocumentParser& operator=(const DocumentParser&) = delete;

    // Indexes the words of the document numbered file_number (only its
    // title when no_contents is set); its records are in the word table
    // when this returns.  Returns the number of words counted.  title is
    // the one the source gave, not stored_title's: the words read from it
    // decode its references, once.
    int parse(DocumentStream& stream, int file_number, const std::string& title, bool no_contents,
              FileEntry& document);

    // Hands the records gathered so far to the word table (parse does it
    // at the end of each document).
    void commit() { buffer_.commit(); }
    // The records of the documents parsed since the last call, when the
    // parser has no table.
    std::vector<GatheredLocation> take_records() { return buffer_.take_kept(); }

    const Settings& settings() const { return settings_; }

    // The word-finishing steps, shared with the comment and META paths.
    const WordFinisher& finisher() const { return finisher_; }
    // Turns a document word's bytes as read into the word the table
    // records (DOCUMENT_WORD; TITLE_ONLY_WORD when stem is false); true
    // when that word is accepted.
    bool finish_word_text(std::string& word, bool stem) const;
    // finish_word_text, then records the word when accepted; true when it
    // was added.
    bool finish_document_word(std::string& word, int file_number, int weight, int structure, int meta_number,
                              bool stem);
    // Records one occurrence of a finished word.
    void add_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
        buffer_.add_occurrence(word, file_number, weight, structure, meta_number);
    }
    int index_title_words(const std::string& text, int file_number, int weight);
    // Word positions (WordPositions): every word read, accepted or not,
    // takes the next position; comment and META words too.
    void word_passed(int structure, int meta_number) { buffer_.word_passed(structure, meta_number); }
    bool keeps_positions() const { return buffer_.keeps_positions(); }
    // The part lengths of the document parsed last.
    DocumentLengths take_lengths() { return buffer_.take_lengths(); }

private:
    template <class AddWord>
    int parse_contents(DocumentStream& stream, int file_number, FileEntry& document, AddWord add_word);

    const Settings& settings_;
    WordFinisher finisher_;
    DocumentBuffer buffer_;
    std::unique_ptr<DocumentWords> memo_;  // used by stemming runs
};

// The file number after last_file_number (file numbers skip the multiples
// of 128), which it becomes.
int take_file_number(int& last_file_number);

// The title as the file record stores it: as given, or, for documents read
// as UTF-8, valid UTF-8 with its references decoded.
std::string stored_title(const Settings& settings, const std::string& given_title);
// The word count a document's file record keeps.
long recorded_word_count(int words, bool no_contents);

// Registers the document in files, gives it the file number after
// last_file_number (file numbers skip the multiples of 128) and indexes it
// with parser.  Returns the number of words counted.
int add_numbered_document(DocumentParser& parser, FileList& files, int& last_file_number, DocumentStream& stream,
                          const std::string& path, const std::string& title, bool no_contents);


}  // namespace fyndo
