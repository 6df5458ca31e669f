// The line protocol printer: the bytes of hit lines, display values and
// "err:" lines.
#include "driver/line_protocol.h"
#include "driver/run_messages.h"

#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace fyndo {
namespace {

// What a printer made with these settings prints for an answer.
std::string printed(const std::function<void(LineProtocolPrinter&)>& answer, const Settings& settings = Settings{}) {
    RunMessages messages;
    LineProtocolPrinter printer(settings, messages);
    testing::internal::CaptureStdout();
    answer(printer);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(LineProtocolPrinter, HitLines) {
    const Hit plain{1000, "a.html \"A\" 10", {}};
    const Hit with_values{7, "a.html \"A\" 10", {"say \"hi\"\nbye", ""}};
    const Hit no_title{5, "odd-no-quotes", {"x"}};
    const Hit cut{3, std::string("b.html \"B\" 2\0tail", 17), {}};
    struct Case {
        const char* delimiter;  // nullptr: no -d
        Hit hit;
        std::string line;
    } cases[] = {
        {nullptr, plain, "1000 a.html \"A\" 10\n"},
        {nullptr, with_values, "7 a.html \"A\" 10 \"say &quot;hi&quot; bye\" \"\"\n"},
        {nullptr, cut, "3 b.html \"B\" 2\n"},
        {"|", plain, "1000|a.html|A|10\n"},
        {"|", with_values, "7|a.html|A|10|say &quot;hi&quot; bye|\n"},
        {", ", no_title, "5, odd-no-quotes, , 0, x\n"},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.delimiter_given = c.delimiter != nullptr;
        settings.result_delimiter = c.delimiter ? c.delimiter : "";
        EXPECT_EQ(printed([&](LineProtocolPrinter& p) { p.hit(c.hit); }, settings), c.line) << c.hit.record_line;
    }
}

// An "err:" line that ends an index file's part or the answer starts a line
// of its own after a header cut inside a line; the metaName error line and
// the search words are written as they come.
TEST(LineProtocolPrinter, ErrorLinesStartALine) {
    EXPECT_EQ(printed([](LineProtocolPrinter& p) {
                  p.header_text("# Name: cut");
                  p.search_words({"a", "or", "b"});
                  p.no_hits("err: no results", false);
                  p.header_text("# Name: cut again");
                  p.error_line(Error::answer_ended(Error::Cause::damaged_index, "err: the index file is damaged"));
                  p.end(true);
              }),
              "# Name: cut# Search words: a or b\n\nerr: no results\n# Name: cut again\nerr: the index file is "
              "damaged\n.\n");
    EXPECT_EQ(printed([](LineProtocolPrinter& p) {
                  p.header_text("# Name: cut");
                  p.error_line(Error::answer_ended(Error::Cause::unknown_meta_name,
                                                   "err: The metaName x doesn't exist in  user configfile", "x"));
                  p.end(false);
              }),
              "# Name: cut" "err: The metaName x doesn't exist in  user configfile\n");
}

}  // namespace
}  // namespace fyndo
