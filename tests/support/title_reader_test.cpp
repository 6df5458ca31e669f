// The title reader on long tags: a tag of any length is read in bounded
// memory, and the title found is the one the whole tag text gives.
#include "support/support.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

namespace {

// The largest single block asked of operator new while `watching` is set:
// a tag collected whole would need one block of its own length.
bool watching = false;
std::size_t largest_request = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (watching && size > largest_request) largest_request = size;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
// The form that std::stable_sort's buffer asks for takes the same road, so
// that every block this program frees came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (watching && size > largest_request) largest_request = size;
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace fyndo {
namespace {

const std::string LONG(3 * 1024 * 1024, 'a');

TEST(HtmlFileTitle, LongTagsGiveWhatTheWholeTagGives) {
    TempDir dir;
    const struct {
        std::string contents;
        std::string expected;
    } cases[] = {
        {"<x " + LONG + "><title>After</title>", "After"},
        // "<title>" and "</title>" end a long tag: its first bytes alone
        // would not show them.
        {"<" + LONG + "<title>Opened late</title>", "Opened late"},
        {"<title>Closed late<" + LONG + "</TITLE>", "Closed late"},
        // A 0 byte ends a tag's text, however far before its end.
        {std::string("<title>Kept</title", 18) + '\0' + LONG + "</title>", "page.html"},
        {std::string("<x\0<title>", 10) + ">Not a title</title>", "page.html"},
        {"<title>Never closed <" + LONG, "page.html"},
    };
    for (const auto& c : cases) {
        std::string path = dir.file("page.html", c.contents);
        largest_request = 0;
        watching = true;
        std::string title = html_file_title(path, "page.html");
        watching = false;
        EXPECT_EQ(title, c.expected) << c.contents.substr(0, 40);
        EXPECT_LT(largest_request, std::size_t{64 * 1024}) << c.contents.substr(0, 40);
    }
}

}  // namespace
}  // namespace fyndo
