// Tests of the normal form of URLs, in which the crawler tests and stores
// them.
#include "sources/url_normal.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

TEST(UrlNormal, SpellingsOfOneUrlBecomeOne) {
    const struct {
        const char* url;
        const char* normal;
    } cases[] = {
        // Already normal.
        {"http://example.org/a/b.html?x=1#top", "http://example.org/a/b.html?x=1#top"},
        // Case of scheme and host; the user part and the path keep theirs.
        {"HTTP://Example.ORG/Doc.HTML", "http://example.org/Doc.HTML"},
        {"http://Alias@Example.org/", "http://Alias@example.org/"},
        // Escapes of unreserved characters are decoded, others get capitals.
        {"http://h/%70rivate/b.html", "http://h/private/b.html"},
        {"http://h/%7Ejoe/%7efred", "http://h/~joe/~fred"},
        {"http://h/a%2fb%3F?q=%2a%41", "http://h/a%2Fb%3F?q=%2AA"},
        {"http://h/%e9t%C3%A9", "http://h/%E9t%C3%A9"},
        {"http://h/100%/%4/%zz", "http://h/100%/%4/%zz"},
        {"http://%45xample.org/", "http://example.org/"},
        // A stray '%' and a decoded hex digit would make a new escape.
        {"http://h/%3%35x%%41", "http://h/%3%35x%%41"},
        // Dot segments, escaped ones included; ".." never climbs above "/".
        {"http://h/./private/e.html", "http://h/private/e.html"},
        {"http://h/public/../private/f.html", "http://h/private/f.html"},
        {"http://h/a/%2e%2E/private", "http://h/private"},
        {"http://h/../../x", "http://h/x"},
        {"http://h/a/b/..", "http://h/a/"},
        {"http://h/a/b/.", "http://h/a/b/"},
        {"http://h/a/./b/../../c/./d.html", "http://h/c/d.html"},
        {"http://h/a/..b/.c/", "http://h/a/..b/.c/"},
        {"http://h//a//../b", "http://h//a/b"},
        {"http://h/a?x=/../y#/./z", "http://h/a?x=/../y#/./z"},
        {"http://h/a/.../b/.c/..d/", "http://h/a/.../b/.c/..d/"},
        {"http://h/a/.", "http://h/a/"},
        {"http://h/a/..?q", "http://h/?q"},
        {"http://h/a/.#f", "http://h/a/#f"},
        // Default ports, empty ports and leading zeros go.
        {"http://h:80/a", "http://h/a"},
        {"https://h:443/a", "https://h/a"},
        {"http://h:443/a", "http://h:443/a"},
        {"https://h:80/a", "https://h:80/a"},
        {"http://h:/a", "http://h/a"},
        {"http://h:0080/a", "http://h/a"},
        {"http://h:08080/a", "http://h:8080/a"},
        {"http://h:8080/a", "http://h:8080/a"},
        {"http://[::1]:80/a", "http://[::1]/a"},
        {"http://[::1]/a", "http://[::1]/a"},
        {"http://[::ABC]:8000/a", "http://[::abc]:8000/a"},
        {"http://user:pw@h:80/", "http://user:pw@h/"},
        {"http://h:0%38/", "http://h:8/"},
        {"http://a:b:80/", "http://a:b:80/"},  // no host and port
        // An empty path is "/"; the host ends at '/', '?' or '#'.
        {"http://h", "http://h/"},
        {"http://h?q=1", "http://h/?q=1"},
        {"http://h#top", "http://h/#top"},
        // No "://", or no scheme before it: nothing to normalise.
        {"example.org/./a", "example.org/./a"},
        {"x y://H/./a", "x y://H/./a"},
        {"://H/./a", "://H/./a"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(normalize_url(c.url), c.normal);
        EXPECT_EQ(normalize_url_fully(c.url), c.normal);
        EXPECT_EQ(normalize_url(c.normal), c.normal);
    }
}

TEST(UrlNormal, RobotsPrefixesKeepTheirDots) {
    EXPECT_EQ(normalize_path_prefix("/%70rivate"), "/private");
    EXPECT_EQ(normalize_path_prefix("/a/../b%2f"), "/a/../b%2F");
    EXPECT_EQ(normalize_path_prefix("/Upper"), "/Upper");
}

}  // namespace
}  // namespace fyndo
