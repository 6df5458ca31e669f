// driver/line_protocol.h — the search answer as the program prints it on
// standard output: "#" lines, ranked hit lines, "err:" lines and the
// closing ".".
#pragma once

#include "search/answer.h"

#include <string>

namespace fyndo {

struct Settings;
class RunMessages;

// Prints an answer as it comes.  A hit line is "<rank> <record line>", or
// with a delimiter the rank, path, title and size each after the
// delimiter; each display value follows as ` "value"` (a newline shown as
// a space, a double quote as &quot;), or after the delimiter.  An "err:"
// line always starts a line of its own, also after a header line that the
// end of a damaged index file cut short.
class LineProtocolPrinter : public AnswerSink {
public:
    // The open failures are said through `messages`.
    LineProtocolPrinter(const Settings& settings, RunMessages& messages);

    void format_line(const std::string& line) override;
    void index_begins(const std::string&) override {}
    void header_text(const std::string& text) override;
    // The reason goes to standard error (after what standard output holds so
    // far); the answer goes on with "# Name: unknown index".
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
    void print_error_line(const std::string& line);

    RunMessages& messages_;
    bool delimited_;
    std::string delimiter_;
    // False while the answer's last line lacks its newline (a header line
    // that the end of a damaged index file cut short).
    bool at_line_start_ = true;
    std::string line_;  // the hit line being made
};

// Runs a search and prints its answer on standard output.
void print_search(const Settings& settings, const SearchRequest& request, RunMessages& messages);

}  // namespace fyndo
