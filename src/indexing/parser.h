// indexing/parser.h — turns one document's bytes into word occurrences.
// A source calls parse_document once per accepted document; HTML and plain
// text are both read as HTML.  Tags go to the structure, comment and META
// handling of html.h.
#pragma once

#include "indexing/document_stream.h"

#include <string>

namespace fyndo {

struct FileEntry;

// Registers the document, numbers it and indexes its words (the title only
// when no_contents is set).  Returns the number of words counted.
int parse_document(DocumentStream& stream, const std::string& path, const std::string& title,
                   bool no_contents);

// Hands documents to parse_document, for the run's shared tables.
class ParserSink final : public DocumentSink {
public:
    int add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                     bool no_contents) override {
        return parse_document(stream, path, title, no_contents);
    }
};

int index_title_words(const std::string& text, int file_number, int weight);

// The word-end helpers shared with the comment and META paths.
bool word_is_acceptable(std::string_view word);
bool word_has_valid_ends(std::string_view word);
bool is_vowel(unsigned char c);
void strip_ignored_last_chars(std::string& word);
void strip_ignored_first_chars(std::string& word);

// The process-wide file-number counter (0 at start).
extern int file_number_counter;

}  // namespace fyndo
