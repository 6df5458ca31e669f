// The stored form of a document's path: quotes and line ends escaped, and
// never the same stored path for two different paths.
#include "indexfile/index_format.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace fyndo {
namespace {

// Reads a stored path back, as a reader of the index would.
std::string original_path(const std::string& stored) {
    auto escape_at = [&](std::size_t i) {  // a '%' at i begins an escape
        std::size_t k = i + 1;
        while (stored.compare(k, 2, "25") == 0) k += 2;
        return stored.compare(k, 2, "22") == 0 || stored.compare(k, 2, "0A") == 0;
    };
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != '%' || !escape_at(i)) {
            out += stored[i];
        } else if (stored.compare(i + 1, 2, "25") == 0) {
            out += '%';
            i += 2;
        } else {
            out += stored.compare(i + 1, 2, "22") == 0 ? '"' : '\n';
            i += 2;
        }
    }
    return out;
}

TEST(StoredPathForm, EscapesOnlyWhatWouldBeMisread) {
    const struct {
        const char* path;
        const char* stored;
    } cases[] = {
        {"docs/plain.txt", "docs/plain.txt"},
        {"http://h/a%20b.html?q=%2F&r=100%", "http://h/a%20b.html?q=%2F&r=100%"},
        {"x/%25.txt", "x/%25.txt"},
        {"p\"q.txt", "p%22q.txt"},
        {"line\nend", "line%0Aend"},
        {"p%22q.txt", "p%2522q.txt"},
        {"p%0Aq", "p%250Aq"},
        {"p%0aq", "p%0aq"},  // escapes are upper case only
        {"p%2522q", "p%252522q"},
        {"%%22", "%%2522"},
        {"100%\"", "100%%22"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stored_path_form(c.path), c.stored) << c.path;
        EXPECT_EQ(original_path(c.stored), c.path) << c.path;
    }
}

// Every path of up to 6 bytes from the bytes that matter reads back as
// itself, so no two of them share a stored form.
TEST(StoredPathForm, EveryStoredFormReadsBackToItsPath) {
    const std::string bytes = "%250A\"\nx";
    std::map<std::string, std::string> path_of;
    std::string path;
    auto visit = [&](auto&& self, std::size_t length) -> void {
        std::string stored = stored_path_form(path);
        ASSERT_EQ(stored.find_first_of("\"\n"), std::string::npos) << path;
        ASSERT_EQ(original_path(stored), path);
        ASSERT_TRUE(path_of.emplace(stored, path).second) << path << " and " << path_of[stored];
        if (length == 0) return;
        for (char c : bytes) {
            path.push_back(c);
            self(self, length - 1);
            path.pop_back();
        }
    };
    visit(visit, 6);
}

}  // namespace
}  // namespace fyndo
