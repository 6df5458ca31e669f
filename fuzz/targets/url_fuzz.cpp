// Fuzz target: the normal form of URLs.  The input is a URL (a first line
// "prefix" makes it a robots rule prefix instead).  The normal form is the
// same with and without the shortcut for normal URLs; that of a normal URL
// is itself; it never holds an escape of an unreserved
// character or lower-case hex digits in an escape, nor a dot segment in its
// path, and keeps the "://" and what comes before the host.
#include "harness.h"

#include "sources/crawler.h"
#include "sources/url_normal.h"

#include <cstdlib>
#include <string>

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// No escape of an unreserved character, and capitals in the others.
void check_escapes(const std::string& text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%' || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0) continue;
        int c = hex(text[i + 1]) * 16 + hex(text[i + 2]);
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        // A hex digit stays escaped after a stray '%' (with one hex digit).
        bool after_stray = (i >= 1 && text[i - 1] == '%') || (i >= 2 && text[i - 2] == '%' && hex(text[i - 1]) >= 0);
        if (after_stray && hex(static_cast<char>(c)) >= 0) unreserved = false;
        if (unreserved || (text[i + 1] >= 'a' && text[i + 1] <= 'f') || (text[i + 2] >= 'a' && text[i + 2] <= 'f'))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.compare(0, 7, "prefix\n") == 0) {
        std::string prefix = fyndo::normalize_path_prefix(text.substr(7));
        if (fyndo::normalize_path_prefix(prefix) != prefix) std::abort();
        check_escapes(prefix);
        return 0;
    }
    const std::string normal = fyndo::normalize_url(text);
    if (fyndo::normalize_url_fully(text) != normal) std::abort();
    if (fyndo::url_is_normal(text) && normal != text) std::abort();
    if (fyndo::normalize_url(normal) != normal || fyndo::normalize_url_fully(normal) != normal) std::abort();
    std::size_t mark = text.find("://");
    bool scheme = mark != std::string::npos && mark > 0;
    for (std::size_t i = 0; scheme && i < mark; ++i) {
        char c = text[i];
        scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    }
    if (!scheme) {
        if (normal != text) std::abort();
        return 0;
    }
    if (normal.find("://") != mark) std::abort();
    check_escapes(normal);
    // The path (up to a query or fragment) has no "." or ".." segment.
    std::string_view path = fyndo::url_path_text(normal);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path[0] != '/') std::abort();
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find('/', start + 1);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start + 1, end - start - 1);
        if (segment == "." || segment == "..") std::abort();
        start = end;
    }
    return 0;
}
