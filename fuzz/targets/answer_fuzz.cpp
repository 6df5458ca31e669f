// Fuzz target: the reader of a spider's answers in the line protocol.  The
// input is what a spider writes; it is read whole and in pieces whose sizes
// its first byte chooses, and both readings must agree; a complete answer
// keeps to the limits.
#include "harness.h"

#include "sources/spider_protocol.h"

#include <cstdlib>
#include <string>

namespace {

constexpr std::size_t BODY_LIMIT = 4096, FIELD_LIMIT = 2048;

struct Reading {
    fyndo::AnswerReader::State state = fyndo::AnswerReader::State::reading;
    std::size_t used = 0;
    fyndo::PageAnswer answer;
    std::string problem;
};

Reading read(std::string_view bytes, std::size_t piece) {
    fyndo::AnswerReader reader(BODY_LIMIT, FIELD_LIMIT);
    Reading r;
    while (r.used < bytes.size() && r.state == fyndo::AnswerReader::State::reading) {
        std::size_t used = 0;
        r.state = reader.feed(bytes.substr(r.used, piece), used);
        if (used > piece) std::abort();
        r.used += used;
    }
    r.problem = reader.problem();
    if (r.state == fyndo::AnswerReader::State::complete) r.answer = reader.take();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 17;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Reading whole = read(bytes, bytes.size() + 1), pieces = read(bytes, piece);
    if (whole.state != pieces.state || whole.problem != pieces.problem) std::abort();
    if (whole.state == fyndo::AnswerReader::State::complete) {
        // A complete answer ends at the same byte however it came.
        if (whole.used != pieces.used) std::abort();
        const fyndo::PageAnswer& a = whole.answer;
        const fyndo::PageAnswer& b = pieces.answer;
        if (a.status != b.status || a.body != b.body || a.links != b.links || a.second_line != b.second_line)
            std::abort();
        if (a.body.size() > BODY_LIMIT || a.status < 0 || a.status > 999) std::abort();
    }
    return 0;
}
