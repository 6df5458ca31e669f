// Tests of the crawler's URL parts, server equivalence, directives, seen
// table and queue filters.  URLs with the scheme "ftp" are used where no
// robots exclusion file must be fetched.
#include "sources/crawler.h"

#include "config/settings.h"
#include "driver/run_messages.h"
#include "indexing/indexing_run.h"
#include "sources/data_source.h"
#include "sources/spider.h"

#include <gtest/gtest.h>

#include <memory>

namespace fyndo {
namespace {


// These tests drive the crawler in two ways: by calling its free functions on literal URLs and
// directive lines, and by running a Crawl that the fixture builds on demand. A test first fills
// crawler_, directly or through http_handle_config_line, and then calls crawl(), which hands the
// same settings, sink and reporter to one Crawl. That object keeps its seen table between calls,
// so the order of URLs within a test matters. Skip messages go to standard output, where tests
// capture them and compare them word for word.
class CrawlerTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes

    // The crawl, made at its first use from the crawler settings as they
    // are then.
    Crawl& crawl() {
        if (!crawl_) crawl_ = std::make_unique<Crawl>(settings, crawler_, sink_, reporter_);
        return *crawl_;
    }

    CrawlerSettings crawler_;
    // The sink and the reporter are constructed from settings, and members are initialised in the
    // order they are declared, so settings has to stay above both.
    IndexingRun sink_{settings};
    RunMessages reporter_{settings};  // the messages as the program prints them
    // Declared last, so it is destroyed before the settings, sink and reporter that were handed to
    // it.
    std::unique_ptr<Crawl> crawl_;
};

std::string part(std::string_view url, const std::optional<UrlPart>& p) {
    return p ? std::string(url.substr(p->start, p->length)) : std::string("<none>");
}

TEST_F(CrawlerTest, UrlParts) {
    const struct {
        const char* url;
        const char* scheme;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://example.org/a/b.html?x=1#top", "http", "example.org", "/a/b.html?x=1#top"},
        {"http://example.org", "http", "example.org", ""},
        {"HTTPS://user@Host:8080/", "HTTPS", "user@Host:8080", "/"},
        {"http:///abs", "http", "", "/abs"},
        {"://host/p", "", "host", "/p"},
        {"http://h/go?to=ftp://other/x", "http", "h", "/go?to=ftp://other/x"},
        {"example.org/a.html", "<none>", "<none>", "<none>"},
        {"", "<none>", "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(part(c.url, url_scheme(c.url)), c.scheme);
        EXPECT_EQ(part(c.url, url_host(c.url)), c.host);
        EXPECT_EQ(part(c.url, url_path(c.url)), c.path);
    }
}

TEST_F(CrawlerTest, SameServerAndEquivalenceGroups) {
    ASSERT_TRUE(http_handle_config_line(crawler_, "equivalentserver http://www.one.org http://one.org\n"));
    ASSERT_TRUE(http_handle_config_line(crawler_, "EquivalentServer https://mirror.net/ \"http://one.org:81\"\n"));
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"http://one.org/a", "http://one.org/b", true},
        {"HTTP://ONE.org/a", "http://one.org", true},
        {"http://one.org/a", "https://one.org/a", false},
        {"http://one.org/a", "http://one.org:80/a", false},
        {"http://www.one.org/x", "http://one.org/y", true},   // first group
        {"HTTP://WWW.ONE.ORG/x", "http://one.org/y", true},   // members compared ignoring case
        {"https://mirror.net/x", "http://one.org:81/", true}, // second group
        {"https://mirror.net/x", "http://one.org/", false},   // groups are not joined
        {"http://two.org/", "http://one.org/", false},
        {"one.org/a", "one.org/a", false},                    // no "://"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(same_server(c.a, c.b, crawler_.equivalent_servers), c.same);
        // The relation must not depend on which URL comes first, so each pair is also asked in
        // reverse.
        EXPECT_EQ(same_server(c.b, c.a, crawler_.equivalent_servers), c.same);
    }
}

// All lines go to the same crawler_, so values build up. The checks at the end rely on the last
// accepted ones.
TEST_F(CrawlerTest, DirectiveLines) {
    EXPECT_TRUE(http_handle_config_line(crawler_, "maxdepth 3\n"));
    EXPECT_EQ(crawler_.max_depth, 3);
    EXPECT_TRUE(http_handle_config_line(crawler_, "MAXDEPTH \"7\"\n"));
    EXPECT_EQ(crawler_.max_depth, 7);
    EXPECT_TRUE(http_handle_config_line(crawler_, "delay -2\n"));
    EXPECT_EQ(crawler_.delay, -2);
    EXPECT_TRUE(http_handle_config_line(crawler_, "delay soon\n"));
    // A delay that is no number is still taken and reads as 0, replacing the -2. The size and time
    // directives refuse such values instead.
    EXPECT_EQ(crawler_.delay, 0);
    EXPECT_TRUE(http_handle_config_line(crawler_, "tmpdir /scratch/crawl\n"));
    EXPECT_EQ(crawler_.tmp_dir, "/scratch/crawl");
    EXPECT_TRUE(http_handle_config_line(crawler_, "spiderdirectory /opt/spider\n"));
    // A closing slash is added when the value lacks one, while "/opt/" below gets no second slash.
    EXPECT_EQ(crawler_.spider_directory, "/opt/spider/");
    EXPECT_TRUE(http_handle_config_line(crawler_, "SpiderDirectory /opt/\n"));
    EXPECT_EQ(crawler_.spider_directory, "/opt/");
    EXPECT_TRUE(http_handle_config_line(crawler_, "equivalentserver\n"));
    // A directive without servers is accepted and adds an empty group, so the next group lands at
    // index 1. The size is asserted first because the following line indexes the list.
    ASSERT_EQ(crawler_.equivalent_servers.size(), 1u);
    EXPECT_TRUE(crawler_.equivalent_servers[0].empty());
    EXPECT_TRUE(http_handle_config_line(crawler_, "equivalentserver http://a http://b\n"));
    ASSERT_EQ(crawler_.equivalent_servers.size(), 2u);
    EXPECT_EQ(crawler_.equivalent_servers[0], (StringList{"http://a", "http://b"}));

    const struct {
        const char* line;
        long long bytes;
    } sizes[] = {{"maxpagesize 4096\n", 4096}, {"MaxPageSize 4K\n", 4096}, {"maxpagesize 64m\n", 64LL << 20},
                 {"maxpagesize 2G \n", 2LL << 30}, {"maxpagesize 1\n", 1}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.line);
        EXPECT_TRUE(http_handle_config_line(crawler_, size.line));
        // K, M and G in either case multiply by 1024, 1024² and 1024³, so "64m" gives 67108864.
        // "2G" is 2147483648, one more than a 32-bit int holds, hence the long long.
        EXPECT_EQ(crawler_.page_limit, size.bytes);
    }
    EXPECT_TRUE(http_handle_config_line(crawler_, "spidertimelimit 30\n"));
    EXPECT_EQ(crawler_.spider_time_limit, 30);

    // Names without a value, values that are no size or time, and lines of
    // no directive, are left to the reader.
    for (const char* line : {"maxdepth\n", "delay   \n", "tmpdir\n", "spiderdirectory \"\n",
                             "IndexOnly .html\n", "max depth 3\n", "maxpagesize 0\n", "maxpagesize 4T\n",
                             "maxpagesize 4 K\n", "maxpagesize 2000G\n", "maxpagesize lots\n",
                             "spidertimelimit 0\n", "spidertimelimit -5\n"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(http_handle_config_line(crawler_, line));
    }
    // Refused lines must leave the fields untouched: 7 comes from the quoted MAXDEPTH line, 1 from
    // the last accepted size, and 30 from the accepted time limit.
    EXPECT_EQ(crawler_.max_depth, 7);
    EXPECT_EQ(crawler_.page_limit, 1);
    EXPECT_EQ(crawler_.spider_time_limit, 30);
}

TEST_F(CrawlerTest, ConfigLinesReachTheCrawlerOnlyThroughItsSource) {
    // Pins the crawler's position in the table of sources. The id is checked first, so a reordered
    // table shows up as a wrong name and not only as a wrong depth below.
    const IndexingDataSource& http = data_sources[1];
    EXPECT_STREQ(http.id, "http");
    EXPECT_STREQ(http.display_name, "HTTP-Crawler");
    SourceSettings source_settings;
    EXPECT_TRUE(http.handle_config_line(source_settings, "maxdepth 2\n"));
    EXPECT_EQ(source_settings.crawler.max_depth, 2);
}

TEST_F(CrawlerTest, SeenTableMatchesSamePathOnSameServer) {
    ASSERT_TRUE(http_handle_config_line(crawler_, "equivalentserver ftp://a.org ftp://mirror.org\n"));
    settings.verbosity = 3;
    ::testing::internal::CaptureStdout();
    // already_seen both asks and records: the first call returns false and enters the URL, which
    // is why the same call on the next line returns true.
    EXPECT_FALSE(crawl().already_seen("ftp://a.org/x.html"));
    EXPECT_TRUE(crawl().already_seen("ftp://a.org/x.html"));
    EXPECT_TRUE(crawl().already_seen("FTP://A.ORG/x.html"));      // case of scheme and host
    EXPECT_TRUE(crawl().already_seen("ftp://mirror.org/x.html")); // equivalent server
    EXPECT_FALSE(crawl().already_seen("ftp://a.org/X.html"));     // paths are case-sensitive
    EXPECT_FALSE(crawl().already_seen("ftp://a.org/x.html?v=2")); // another query
    EXPECT_FALSE(crawl().already_seen("ftp://b.org/x.html"));     // another server, same bucket
    EXPECT_FALSE(crawl().already_seen("ftp://a.org"));            // empty path
    EXPECT_TRUE(crawl().already_seen("ftp://A.org"));
    // Each of the four true results prints one line, and it quotes the URL as it was passed in,
    // not the spelling that was recorded first.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Skipping ftp://a.org/x.html:  Already indexed.\n"
              "Skipping FTP://A.ORG/x.html:  Already indexed.\n"
              "Skipping ftp://mirror.org/x.html:  Already indexed.\n"
              "Skipping ftp://A.org:  Already indexed.\n");
}

TEST_F(CrawlerTest, QueueFiltersInOrderWithTheirMessages) {
    const std::string start = "ftp://site.org/";
    // The limit itself is already too deep: with 3, depth 2 passes and depth 3 is refused.
    crawler_.max_depth = 3;
    // A suffix works with or without its dot and in any case, so ".PDF" also stops "doc.pdf". It
    // must end the URL, which is why "a.gif.html" is queued.
    settings.no_contents_suffixes = {"gif", ".PDF"};
    // Puts the rule straight into the server's record, so nothing has to be fetched. Prefixes are
    // case-sensitive: "/Private/a.html" still passes.
    crawl().spider().server_for(start)->disallow_prefixes = {"/private"};
    settings.verbosity = 3;
    const struct {
        const char* url;
        int depth;
        const char* message;  // empty: queued
    } cases[] = {
        {"ftp://site.org/", 0, ""},
        {"ftp://other.org/a.html", 1, "Skipping ftp://other.org/a.html:  Wrong method or server.\n"},
        {"site.org/a.html", 1, "Skipping site.org/a.html:  Wrong method or server.\n"},
        {"ftp://other.org/deep.gif", 9, "Skipping ftp://other.org/deep.gif:  Wrong method or server.\n"},
        {"ftp://site.org/deep.gif", 3, "Skipping ftp://site.org/deep.gif:  Too deep.\n"},
        {"ftp://site.org/picture.gif", 2, "Skipping ftp://site.org/picture.gif: Wrong suffix.\n"},
        {"ftp://site.org/private/doc.pdf", 2, "Skipping ftp://site.org/private/doc.pdf: Wrong suffix.\n"},
        {"ftp://site.org/private/a.html", 2,
         "Skipping ftp://site.org/private/a.html:  URL disallowed by robots.txt.\n"},
        {"ftp://site.org", 1, "Skipping ftp://site.org:  Already indexed.\n"},  // the path "/"
        {"ftp://site.org/a.gif.html", 2, ""},
        {"ftp://SITE.org/a.gif.html", 2, "Skipping ftp://SITE.org/a.gif.html:  Already indexed.\n"},
        {"ftp://site.org/Private/a.html", 2, ""},
    };
    CrawlQueue queue;
    std::vector<std::string> queued;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::size_t before = queue.size();
        ::testing::internal::CaptureStdout();
        crawl().enqueue_url(queue, c.url, c.depth, start);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
        // A URL is either queued in silence or refused with a message, so an empty message must go
        // with exactly one new entry.
        EXPECT_EQ(queue.size(), before + (*c.message ? 0 : 1));
        if (!*c.message) queued.push_back(c.url);
    }
    ASSERT_EQ(queue.size(), queued.size());
    for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queue[i].url, queued[i]);
    EXPECT_EQ(queue.back().depth, 2);
}

TEST_F(CrawlerTest, NoDepthLimitAtZeroAndSilenceOutsideVerbosityThree) {
    crawler_.max_depth = 0;
    CrawlQueue queue;
    crawl().enqueue_url(queue, "ftp://site.org/deep", 1000, "ftp://site.org/");
    EXPECT_EQ(queue.size(), 1u);

    crawler_.max_depth = 1;
    crawl_.reset();
    queue.clear();
    for (int level : {0, 2, 4}) {
        settings.verbosity = level;
        ::testing::internal::CaptureStdout();
        crawl().enqueue_url(queue, "ftp://other.org/", 0, "ftp://site.org/");
        crawl().enqueue_url(queue, "ftp://site.org/x", 1, "ftp://site.org/");
        crawl().enqueue_url(queue, "ftp://site.org/deep", 0, "ftp://site.org/");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "verbosity " << level;
    }
    // In each round the first URL fails on its server and the second on its depth. The third is
    // queued in the first round and is already seen in the other two, which leaves one entry.
    EXPECT_EQ(queue.size(), 1u);
}

TEST(PageNotes, ReadBackAsWritten) {
    PageNote note;
    note.validators = {"\"v1\"", "Sun, 03 Jan 2027 08:00:00 GMT"};
    note.fetched = http_date(1798444800);
    // The empty last link checks that a blank entry at the end survives writing and reading.
    note.links = {"http://h/a", "http://h/b?x=1", ""};
    EXPECT_EQ(note.fetched, "Mon, 28 Dec 2026 08:00:00 GMT");
    PageNote read;
    ASSERT_TRUE(PageNote::parse(note.text(), read));
    EXPECT_EQ(read.validators.etag, note.validators.etag);
    EXPECT_EQ(read.validators.last_modified, note.validators.last_modified);
    EXPECT_EQ(read.fetched, note.fetched);
    EXPECT_EQ(read.links, note.links);
    // No links, no validators.
    ASSERT_TRUE(PageNote::parse(PageNote{}.text(), read));
    // read still held three links and an etag from the parse before, so empty fields show that
    // parse replaces old contents.
    EXPECT_TRUE(read.links.empty());
    EXPECT_TRUE(read.validators.etag.empty());
    // Notes of another form are not read: the page is then fetched whole.
    for (const char* text : {"", "crawled page 2\n\n\n", "crawled page 1\n\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(PageNote::parse(text, read));
    }
}

}  // namespace
}  // namespace fyndo
