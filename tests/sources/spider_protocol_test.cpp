// Tests of the line protocol's requests and of the reader of answers.
#include "sources/spider_protocol.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

// Both directions of the line protocol are checked here. spider_request_text turns a URL, a size
// limit and optional validators into "name: value" lines closed by an empty line. For answers,
// read_answer feeds bytes to an AnswerReader until it leaves the reading state, and returns the
// outcome as a Reading. The tables then compare complete answers field by field and garbage by its
// problem text.
TEST(SpiderProtocol, RequestsNameTheUrlTheLimitAndTheValidators) {
    EXPECT_EQ(spider_request_text({"http://h/a b", 100, {}}), "url: http://h/a b\nmax-size: 100\n\n");
    EXPECT_EQ(spider_request_text({"http://h/", 5, {"\"v1\"", "Mon, 04 Jan 2027 10:00:00 GMT"}}),
              "url: http://h/\nmax-size: 5\nif-none-match: \"v1\"\n"
              "if-modified-since: Mon, 04 Jan 2027 10:00:00 GMT\n\n");
    // A line end cannot be sent.
    EXPECT_EQ(spider_request_text({"http://h/a\nurl: http://evil/", 5, {}}), "");
    // A line end inside a value would close the field early and turn the rest into a field of its
    // own, so the whole request becomes empty text.
    EXPECT_EQ(spider_request_text({"http://h/", 5, {"x\r", ""}}), "");
}

// Feeds the answer whole and byte by byte; both must read alike.
struct Reading {
    AnswerReader::State state;
    // Filled only when the state is complete; otherwise it keeps its defaults.
    PageAnswer answer;
    std::string problem;
    std::size_t used = 0;
};

// body_limit caps the announced length, and the fixed 200 caps the bytes of the fields before the
// body. With the default, "length: 101" is refused.
Reading read_answer(const std::string& bytes, bool byte_by_byte, std::size_t body_limit = 100) {
    AnswerReader reader(body_limit, 200);
    Reading reading;
    reading.state = AnswerReader::State::reading;
    std::size_t at = 0;
    while (at < bytes.size() && reading.state == AnswerReader::State::reading) {
        std::size_t used = 0;
        std::size_t piece = byte_by_byte ? 1 : bytes.size() - at;
        reading.state = reader.feed(std::string_view(bytes).substr(at, piece), used);
        // Advances by what the reader took, not by what was offered, since it stops at the end of
        // the answer. The loop relies on feed taking something whenever it stays in the reading
        // state.
        at += used;
    }
    reading.used = at;
    reading.problem = reader.problem();
    if (reading.state == AnswerReader::State::complete) reading.answer = reader.take();
    return reading;
}

TEST(SpiderProtocol, AnswersAreReadAsTheyCome) {
    const std::string page =
        "status: 200\ntype: text/html; charset=utf-8\netag: \"abc\"\nlast-modified: Sun, 03 Jan 2027 08:00:00 GMT\n"
        "link: http://h/a\nlink: http://h/b c\nfuture-field: ignored\nlength: 12\n\n<p>hello</p>X";
    // Single bytes split field names, line ends and the body at every possible place, so the
    // reader has to carry its state across calls.
    for (bool byte_by_byte : {false, true}) {
        SCOPED_TRACE(byte_by_byte);
        Reading r = read_answer(page, byte_by_byte);
        ASSERT_EQ(r.state, AnswerReader::State::complete) << r.problem;
        // The length of 12 covers exactly "<p>hello</p>" (3 + 5 + 4 bytes), so the reader must
        // leave the byte after it unread.
        EXPECT_EQ(r.used, page.size() - 1);  // the X is not the answer's
        EXPECT_EQ(r.answer.status, 200);
        EXPECT_EQ(r.answer.second_line, "text/html; charset=utf-8");
        EXPECT_EQ(r.answer.links, (std::vector<std::string>{"http://h/a", "http://h/b c"}));
        EXPECT_EQ(r.answer.body, "<p>hello</p>");
        EXPECT_EQ(r.answer.validators.etag, "\"abc\"");
        EXPECT_EQ(r.answer.validators.last_modified, "Sun, 03 Jan 2027 08:00:00 GMT");
        EXPECT_FALSE(r.answer.cut);
    }
    const struct {
        const char* bytes;
        int status;
        const char* second_line;
        bool cut;
        long long full_size;
    } cases[] = {
        {"status: 301\nlocation: http://h/new\ntype: text/html\nlength: 0\n\n", 301, "http://h/new", false, -1},
        {"type: text/plain\nstatus: 200\nlength: 0\n\n", 200, "text/plain", false, -1},
        {"status: 404\ntype: text/html\nlength: 0\n\n", 404, "", false, -1},
        {"status: 304\r\nlength: 0\r\n\r\n", 304, "", false, -1},
        {"status: 200\ncut: 123456789\nlength: 0\n\n", 200, "", true, 123456789},
        {"status: 200\ncut: unknown\nlength: 0\n\n", 200, "", true, -1},
        {"status:599\nlength:0\n\n", 599, "", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Reading r = read_answer(c.bytes, false);
        ASSERT_EQ(r.state, AnswerReader::State::complete) << r.problem;
        EXPECT_EQ(r.answer.status, c.status);
        // The status picks the source of this field: the type for 200, the location for 301, and
        // nothing for 404 even though a type was sent. The type may come before the status, so the
        // choice cannot be made when its line is read.
        EXPECT_EQ(r.answer.second_line, c.second_line);
        EXPECT_EQ(r.answer.cut, c.cut);
        // Stays -1 unless the cut line gives a number; "cut: unknown" sets only the flag.
        EXPECT_EQ(r.answer.full_size, c.full_size);
    }
}

// A bad line is refused as soon as it ends, without waiting for the empty line. Only a missing
// status or length has to wait for the end of the fields.
TEST(SpiderProtocol, GarbageIsNoAnswer) {
    const struct {
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"HTTP/1.1 200 OK\n", "the line \"HTTP/1.1 200 OK\" where a field was expected"},
        {"Status: 200\n", "the line \"Status: 200\" where a field was expected"},
        {"status: OK\n", "the status line \"status: OK\""},
        {"status: 2000\n", "the status line \"status: 2000\""},
        {"length: 5\n\n", "an answer without a status line"},
        {"status: 200\n\n", "an answer without a length line"},
        {"status: 200\nlength: -1\n", "the length line \"length: -1\""},
        {"status: 200\nlength: 101\n", "a body of 101 bytes, more than the page limit"},
        {"status: 200\nlink: " + std::string(300, 'x') + "\n", "more than 200 bytes of fields"},
        {"\x01\x02\n", "the line \"??\" where a field was expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (bool byte_by_byte : {false, true}) {
            Reading r = read_answer(c.bytes, byte_by_byte);
            EXPECT_EQ(r.state, AnswerReader::State::garbage);
            EXPECT_EQ(r.problem, c.problem);
        }
    }
    // An answer cut short is still being read.
    EXPECT_EQ(read_answer("status: 200\nlength: 10\n\nabc", false).state, AnswerReader::State::reading);
}

}  // namespace
}  // namespace fyndo
