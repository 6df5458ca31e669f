// search/answer.h — what a search is asked, and what it answers: the
// request, the AnswerSink that receives the answer piece by piece as the
// search goes, and a sink that keeps the answer as data.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fyndo {

// How hits are ranked (-R): by the word positions file where an index has
// one (automatic), always by the stored ranks (classic), or by the positions
// file, said on a "#" line where there is none (bm25).
enum class RankingChoice { automatic, classic, bm25 };

struct SearchRequest {
    RankingChoice ranking = RankingChoice::automatic;
    std::string query;
    StringList index_files;
    int structure_filter = 1;       // structure bits a hit must carry one of
    StringList display_properties;  // -p, at most MAX_DISPLAY_PROPERTIES names
    long max_hits = -1;             // hit lines over all index files; 0 or less: no limit
    // Hit lines of each index file (its count of hits still counts them
    // all); 0 or less: no limit.
    long max_hits_per_index = -1;
};

// A hit as reported: its scaled rank, the file's record line (cut at its
// first newline) and the values of the display properties, in their order.
struct Hit {
    int rank = 0;
    std::string record_line;
    std::vector<std::string> properties;
};
bool operator==(const Hit& a, const Hit& b);

// The fields of a record line: the path is the text before the first double
// quote less the byte in front of it, the title runs up to the next double
// quote, the size is the rest after white space ("0" without a title's end).
// A line without a double quote is all path.
struct RecordFields {
    std::string path, title, size = "0";
};
RecordFields record_fields(const std::string& line);

// Receives an answer in the order its parts come.  Each index file searched
// gives its header, search words, display property names, diagnostics, then
// its hits or its no-hits line; an answer ends with end(), after an error
// line or not.
class AnswerSink {
public:
    virtual ~AnswerSink() = default;
    // The first line of every answer, without its newline.
    virtual void format_line(const std::string& line) = 0;
    // An index file's part of the answer begins.
    virtual void index_begins(const std::string& name) = 0;
    // Header bytes of the index file as they stand in it: whole "#" lines,
    // possibly in more than one piece; the last one lacks its newline when
    // the file ends inside it.
    virtual void header_text(const std::string& text) = 0;
    // An index file could not be opened (reason: the system's text).  The
    // answer goes on with "# Name: unknown index" and then ends.
    virtual void open_failure(const std::string& name, const std::string& reason) = 0;
    virtual void search_words(const StringList& words) = 0;
    // A -p name (as given the first time, then folded) and its position from 1.
    virtual void doc_property(int number, const std::string& name) = 0;
    // At verbosity 4: each location a word lookup found.
    virtual void diag(const std::string& path, const std::string& word, long long rank) = 0;
    virtual void hit_count(std::size_t count) = 0;
    virtual void hit(const Hit& hit) = 0;
    // The "err:" line of an index file without hits (word_too_common: a
    // query word is too common in it); the answer goes on.
    virtual void no_hits(const std::string& line, bool word_too_common) = 0;
    // The end of an answer that ends early (an Error::answer_ended: its
    // cause, and its "err:" line as the message).  One that closes the
    // answer stands on a line of its own and end(true) follows; the others
    // are written as they come.
    virtual void error_line(const Error& ending) = 0;
    // The end of the answer; with_dot: the closing "." line follows.
    virtual void end(bool with_dot) = 0;
};

// One index file's part of a collected answer.
struct IndexAnswer {
    std::string name;
    std::vector<std::string> header_lines;  // each with its newline, the last maybe without
    StringList search_words;
    std::vector<std::string> property_names;
    std::vector<std::string> diag_lines;    // "path\tword\trank"
    std::size_t hit_count = 0;              // as the count line says (hits may hold fewer)
    std::vector<Hit> hits;
    std::string no_hits_line;               // empty when there were hits
    bool word_too_common = false;           // no hits: a query word is too common here
};

// A whole answer as data.
struct SearchAnswer {
    std::vector<IndexAnswer> indexes;
    std::vector<std::string> open_failures;  // "name: reason"
    std::string error_line;                  // the line that ended the answer early, or empty
    Error::Cause ending = Error::Cause::other;  // what ended it early (with error_line)
    std::string ending_subject;              // the name that ending is about, if any
    bool closed_with_dot = false;

    bool operator==(const SearchAnswer& other) const;
};

// Keeps the answer as data.
class AnswerCollector : public AnswerSink {
public:
    const SearchAnswer& answer() const { return answer_; }

    void format_line(const std::string&) override {}
    void index_begins(const std::string& name) override;
    void header_text(const std::string& text) override;
    void open_failure(const std::string& name, const std::string& reason) override;
    void search_words(const StringList& words) override;
    void doc_property(int number, const std::string& name) override;
    void diag(const std::string& path, const std::string& word, long long rank) override;
    void hit_count(std::size_t count) override;
    void hit(const Hit& hit) override;
    void no_hits(const std::string& line, bool word_too_common) override;
    void error_line(const Error& ending) override;
    void end(bool with_dot) override;

private:
    IndexAnswer& current();
    SearchAnswer answer_;
    bool header_line_open_ = false;
};

}  // namespace fyndo
