// sources/spider_protocol.h — the line protocol of a spider that stays up for
// the whole crawl.  The crawler writes one request at a time on the
// spider's standard input and reads the answer from its standard output:
//
//   request                          answer
//   url: http://host/page.html       status: 200
//   max-size: 67108864               type: text/html      (200)
//   if-none-match: "etag"  (update)  location: URL        (300..399)
//   if-modified-since: DATE (update) etag: "etag"         (when sent)
//   <empty line>                     last-modified: DATE  (when sent)
//                                    cut: SIZE or unknown (body cut at max-size)
//                                    link: URL            (one per link, in order)
//                                    length: N
//                                    <empty line>
//                                    N bytes of body
//
// Field names are lower case followed by ": "; fields the reader does not
// know are skipped.  A script says it speaks this protocol by a line
// SPIDER_PROTOCOL_MARK among its first lines; any other script is run once
// per URL with the result files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The line that marks a script as speaking the line protocol, and the
// argument it is then started with.
constexpr std::string_view SPIDER_PROTOCOL_MARK = "# fyndo-spider-protocol: lines";
constexpr std::string_view SPIDER_PROTOCOL_ARGUMENT = "--lines";
// How much of the script is read for the mark.
constexpr std::size_t SPIDER_MARK_SEARCH = 4096;

// Whether the script at the path has the mark on a line of its own within
// its first SPIDER_MARK_SEARCH bytes (trailing blanks and carriage return
// allowed).  A script that cannot be read has none.
bool speaks_line_protocol(const std::string& script_path);

// The validators of a page kept from an earlier crawl, sent so that the
// server may answer 304 when the page did not change.
struct PageValidators {
    std::string etag;
    std::string last_modified;
};

struct PageRequest {
    std::string url;
    std::size_t max_size = 0;
    PageValidators validators;
};

// The request's text; empty when a field holds a line end and cannot be
// sent.
std::string spider_request_text(const PageRequest& request);

// One page as the spider answered it (with either protocol).
struct PageAnswer {
    int status = 0;
    // For 200 the content type, for 300..399 the target; else empty.
    std::string second_line;
    std::vector<std::string> links;
    std::string body;
    // False when a script run once per URL left no contents file: no
    // document, as against an empty one.
    bool has_contents = true;
    PageValidators validators;
    bool cut = false;             // the body is the first max-size bytes of the page
    long long full_size = -1;     // of a cut page, when the server told it
};

// Reads one answer of the line protocol from the bytes a spider writes, as
// they come.  The field lines together may take at most field_limit bytes,
// the body at most body_limit.
class AnswerReader {
public:
    AnswerReader(std::size_t body_limit, std::size_t field_limit);

    enum class State { reading, complete, garbage };
    // Takes bytes of the answer; `used` tells how many belonged to it (the
    // rest, once it is complete or garbage, are not its).
    State feed(std::string_view bytes, std::size_t& used);
    State state() const { return state_; }
    // Why the bytes are no answer (State::garbage).
    const std::string& problem() const { return problem_; }
    // The answer read (State::complete); the reader starts again empty.
    PageAnswer take();

private:
    State fail(std::string problem);
    State take_line(std::string_view line);

    std::size_t body_limit_;
    std::size_t field_limit_;
    State state_ = State::reading;
    std::string problem_;
    std::string line_;           // the field line being read
    std::string type_, location_;
    std::size_t field_bytes_ = 0;
    bool have_status_ = false;
    bool in_body_ = false;
    long long length_ = -1;
    PageAnswer answer_;
};

}  // namespace fyndo
