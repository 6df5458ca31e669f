// sources/spider_protocol.cpp — requests and answers of the spider's line
// protocol, and the mark by which a script says it speaks it.
#include "sources/spider_protocol.h"

#include "support/support.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace fyndo {

// Holds both directions of the line protocol and the test for a script that speaks it. A request
// becomes name and value lines closed by a blank line. An answer has the same kind of head,
// followed by a body of exactly the announced length. AnswerReader takes it in pieces of any size:
// feed cuts out lines for take_line until the blank line, then collects the body, and take hands
// over the page and makes the reader ready for another. Once an answer is garbage, feed consumes
// nothing more until take.
bool speaks_line_protocol(const std::string& script_path) {
    int fd = open_regular_file(script_path);
    if (fd < 0) return false;
    std::string head(SPIDER_MARK_SEARCH, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        ssize_t n = ::read(fd, &head[got], head.size() - got);
        // A read error is treated like the end of the file: what was read so far is still
        // searched.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    std::string_view text = head;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        // A last line cut by the end of what was read does not count.
        if (end == std::string_view::npos && got == SPIDER_MARK_SEARCH) break;
        std::string_view line = text.substr(0, end);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        // The mark must fill the line by itself, apart from blanks at its end; inside a longer
        // line it does not count.
        if (line == SPIDER_PROTOCOL_MARK) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

std::string spider_request_text(const PageRequest& request) {
    std::string text;
    auto field = [&text](std::string_view name, std::string_view value) {
        text.append(name).append(": ").append(value).push_back('\n');
        return value.find_first_of("\r\n") == std::string_view::npos;
    };
    bool sendable = field("url", request.url) && field("max-size", std::to_string(request.max_size));
    // The call to field stands before && so that the line is appended whatever came earlier, while
    // an earlier refusal is still remembered.
    if (!request.validators.etag.empty()) sendable = field("if-none-match", request.validators.etag) && sendable;
    if (!request.validators.last_modified.empty())
        sendable = field("if-modified-since", request.validators.last_modified) && sendable;
    text.push_back('\n');
    return sendable ? text : std::string();
}

AnswerReader::AnswerReader(std::size_t body_limit, std::size_t field_limit)
    : body_limit_(body_limit), field_limit_(field_limit) {}

AnswerReader::State AnswerReader::fail(std::string problem) {
    problem_ = std::move(problem);
    return state_ = State::garbage;
}

namespace {

// A decimal number of at most `digits` digits, or -1.
long long decimal(std::string_view text, std::size_t digits) {
    // Callers allow at most 18 digits, and the largest such number still fits a long long, so the
    // sum below cannot overflow. Signs and blanks are refused too: "-1" and "+5" both give -1.
    if (text.empty() || text.size() > digits) return -1;
    long long value = 0;
    for (char c : text) {
        if (!is_digit(static_cast<unsigned char>(c))) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What a shown piece of a garbage line looks like in a message.
std::string shown(std::string_view line) {
    // Control and non-ASCII bytes become '?', so that a script's output cannot upset the terminal
    // or log that shows the message.
    std::string text;
    for (char c : line.substr(0, 40)) {
        unsigned char b = static_cast<unsigned char>(c);
        text.push_back(b >= 0x20 && b < 0x7F ? c : '?');
    }
    return "\"" + text + (line.size() > 40 ? "...\"" : "\"");
}

}  // namespace

AnswerReader::State AnswerReader::take_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The blank line ends the head, so status and length must both have come by now, in either
    // order.
    if (line.empty()) {
        if (!have_status_) return fail("an answer without a status line");
        if (length_ < 0) return fail("an answer without a length line");
        in_body_ = true;
        answer_.body.reserve(static_cast<std::size_t>(length_));
        // An empty body is complete at once; feed may get no further byte that would let it
        // notice.
        if (length_ == 0) return state_ = State::complete;
        return State::reading;
    }
    std::size_t colon = line.find(':');
    // A line without a colon gets an empty name and is refused below, as is "Status: 200" for its
    // capital letter.
    std::string_view name = line.substr(0, colon == std::string_view::npos ? 0 : colon);
    bool good_name = !name.empty();
    for (char c : name) {
        unsigned char b = static_cast<unsigned char>(c);
        good_name = good_name && (is_lower(b) || is_digit(b) || b == '-');
    }
    if (!good_name) return fail("the line " + shown(line) + " where a field was expected");
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name == "status") {
        long long status = decimal(value, 3);
        if (status < 0) return fail("the status line " + shown(line));
        answer_.status = static_cast<int>(status);
        have_status_ = true;
    } else if (name == "length") {
        long long length = decimal(value, 18);
        if (length < 0) return fail("the length line " + shown(line));
        // Checked before the body is reserved, so that a huge announced length cannot claim
        // memory.
        if (static_cast<unsigned long long>(length) > body_limit_)
            return fail("a body of " + std::to_string(length) + " bytes, more than the page limit");
        length_ = length;
    } else if (name == "link") {
        // Links add up in the order they come; for the other fields a repeated line replaces the
        // earlier value.
        answer_.links.emplace_back(value);
    } else if (name == "type") {
        type_ = std::string(value);
    } else if (name == "location") {
        location_ = std::string(value);
    } else if (name == "etag") {
        answer_.validators.etag = std::string(value);
    } else if (name == "last-modified") {
        answer_.validators.last_modified = std::string(value);
    } else if (name == "cut") {
        answer_.cut = true;
        // A size that is no number gives -1 here and does not spoil the answer.
        answer_.full_size = decimal(value, 18);
    }
    // Well-formed fields with unknown names end up here and are ignored.
    return State::reading;
}

// With "status: 200", "length: 5", a blank line and then "helloX", the head takes 12 + 10 + 1
// bytes and the body 5, so `used` is 28 and the X is left to the caller.
AnswerReader::State AnswerReader::feed(std::string_view bytes, std::size_t& used) {
    used = 0;
    while (state_ == State::reading && used < bytes.size()) {
        std::string_view rest = bytes.substr(used);
        if (in_body_) {
            std::size_t want = static_cast<std::size_t>(length_) - answer_.body.size();
            std::size_t take = std::min(want, rest.size());
            answer_.body.append(rest.substr(0, take));
            used += take;
            if (answer_.body.size() == static_cast<std::size_t>(length_)) state_ = State::complete;
            continue;
        }
        std::size_t end = rest.find('\n');
        std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
        // Counted over the whole head and before anything is stored, so a line that never ends
        // cannot grow line_ past the limit.
        field_bytes_ += take;
        if (field_bytes_ > field_limit_) return fail("more than " + std::to_string(field_limit_) + " bytes of fields");
        used += take;
        if (end == std::string_view::npos) {
            // Half a line waits here for the next call: "sta" and then "tus: 200" with its line
            // feed give one status line.
            line_.append(rest);
            continue;
        }
        line_.append(rest.substr(0, end));
        std::string line = std::move(line_);
        line_.clear();
        // The result is not needed: take_line leaves a changed state in state_, which the loop
        // tests.
        take_line(line);
    }
    return state_;
}

PageAnswer AnswerReader::take() {
    PageAnswer answer = std::move(answer_);
    // Chosen only now because the type or location line may come before the status line. For other
    // statuses, such as 404, neither is passed on.
    if (answer.status == 200) answer.second_line = std::move(type_);
    else if (answer.status >= 300 && answer.status <= 399) answer.second_line = std::move(location_);
    *this = AnswerReader(body_limit_, field_limit_);
    return answer;
}

}  // namespace fyndo
