// Tests of the spider-script exchange, pacing and robots exclusion.  Each test
// writes a stand-in spider script into a private directory; no network is used.
#include "sources/spider.h"

#include "config/settings.h"
#include "driver/run_messages.h"
#include "indexing/indexing_run.h"
#include "sources/crawler.h"
#include "sources/data_source.h"
#include "support/error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fyndo {
namespace {


namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The stand-in script: records its arguments in the contents file, answers
// with the text of the file "answer" beside it and the links of the file
// "links" (robots requests with the file "robots" when it exists), and may be
// told to fail or hang.  A URL ending in "/bare" gets a response file only.
const char* const FAKE_SPIDER = R"PERL(
use strict;
my ($prefix, $url) = @ARGV;
my $dir = $0; $dir =~ s{[^/]*$}{};
sub slurp { my $f = shift; open(my $h, '<', $f) or return undef; local $/; my $t = <$h>; return $t }
sub spew { my ($f, $t) = @_; open(my $h, '>', $f) or die; print $h $t; close $h }
open(my $log, '>>', "${dir}calls") or die; print $log scalar(@ARGV), " [$url]\n"; close $log;
exit 1 if -e "${dir}fail";
sleep 30 if -e "${dir}hang";
exit 0 if -e "${dir}silent";
my $robots = slurp("${dir}robots");
if ($url =~ m{/robots\.txt$}) {
    if (defined $robots) { spew("$prefix.response", "200\ntext/plain\n"); spew("$prefix.contents", $robots) }
    else { spew("$prefix.response", "404\n") }
    exit 0;
}
if ($url =~ m{/bare$}) { spew("$prefix.response", "200\ntext/plain\n"); exit 0 }
spew("$prefix.contents", $url);
spew("$prefix.links", slurp("${dir}links") // "");
spew("$prefix.response", slurp("${dir}answer") // "200\ntext/html\n");
exit 0;
)PERL";

class SpiderTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "fyndo-spider-test-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root = pattern;
        fs::create_directory(root / "tmp");
        fs::create_directory(root / "spider");
        write_file(root / "spider" / "doverazudev.pl", FAKE_SPIDER);
        crawler_.tmp_dir = (root / "tmp").string();
        crawler_.spider_directory = (root / "spider").string() + "/";
        crawler_.spider_directory_given = true;
        crawler_.delay = 0;
    }
    void TearDown() override {
        crawl_.spider().end_run();
        fs::remove_all(root);
    }
    fs::path spider(const char* name) { return root / "spider" / name; }
    std::string calls() { return read_file(spider("calls")); }
    bool tmp_is_empty() { return fs::is_empty(root / "tmp"); }

    fs::path root;
    CrawlerSettings crawler_;
    IndexingRun sink_{settings};
    RunMessages reporter_{settings};  // the messages as the program prints them
    Crawl crawl_{settings, crawler_, sink_, reporter_};
};

TEST_F(SpiderTest, UrlReachesTheScriptAsOneArgument) {
    const std::string url = "http://h/a b?q=\"x\"&y='z';touch pwned;$(touch pwned2)`touch pwned3`|*\\";
    std::string result;
    fs::path cwd = fs::current_path();
    fs::current_path(root);
    int status = crawl_.spider().fetch_url(result, nullptr, url);
    fs::current_path(cwd);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(result, "text/html");
    EXPECT_EQ(read_file(crawl_.spider().contents_file_path()), url);
    EXPECT_EQ(calls(), "2 [" + url + "]\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned2"));
    EXPECT_FALSE(fs::exists(root / "pwned3"));

    // The result files lie in a private directory inside tmpdir, named
    // after the process id; it goes at the end of the run.
    fs::path response = crawl_.spider().response_file_path();
    EXPECT_EQ(response.filename().string(), "doverazudev@" + std::to_string(::getpid()) + ".response");
    EXPECT_EQ(response.parent_path().parent_path(), root / "tmp");
    EXPECT_EQ(fs::status(response.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    crawl_.spider().remove_result_files();
    EXPECT_FALSE(fs::exists(response));
    crawl_.spider().end_run();
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(SpiderTest, ResponseFileGivesStatusAndSecondLine) {
    const struct {
        const char* answer;
        int status;
        const char* result;
    } cases[] = {
        {"200\ntext/html; charset=utf-8\nignored\n", 200, "text/html; charset=utf-8"},
        {"301\nhttp://h/elsewhere.html\n", 301, "http://h/elsewhere.html"},
        {"399\n", 399, ""},
        {"  +302 Found\nhttp://h/x\n", 302, "http://h/x"},
        {"404\nnot read\n", 404, "<untouched>"},
        {"500\nnot read\n", 500, "<untouched>"},
        {"-200\ntext/html\n", -200, "<untouched>"},
        {"OK\ntext/html\n", 0, "<untouched>"},
        {"", 500, "<untouched>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        write_file(spider("answer"), c.answer);
        std::string result = "<untouched>";
        EXPECT_EQ(crawl_.spider().fetch_url(result, nullptr, "http://h/"), c.status);
        EXPECT_EQ(result, c.result);
        crawl_.spider().remove_result_files();
    }
}

TEST_F(SpiderTest, FailingScriptsGiveStatus500) {
    std::string result;
    write_file(spider("fail"), "");
    EXPECT_EQ(crawl_.spider().fetch_url(result, nullptr, "http://h/a"), 500);
    fs::remove(spider("fail"));

    write_file(spider("silent"), "");  // exits 0 without a response file
    EXPECT_EQ(crawl_.spider().fetch_url(result, nullptr, "http://h/b"), 500);
    fs::remove(spider("silent"));

    write_file(spider("hang"), "");
    crawler_.spider_time_limit = 1;
    auto started = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_EQ(crawl_.spider().fetch_url(result, nullptr, "http://h/c"), 500);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fyndo: the spider script ran over 1 seconds for http://h/c and was stopped.\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    fs::remove(spider("hang"));

    crawler_.spider_directory = (root / "nowhere").string() + "/";
    EXPECT_EQ(crawl_.spider().fetch_url(result, nullptr, "http://h/d"), 500);
    EXPECT_EQ(calls(), "2 [http://h/a]\n2 [http://h/b]\n2 [http://h/c]\n");
}

TEST_F(SpiderTest, RunsForOneServerArePacedByDelay) {
    crawler_.delay = 1;
    ServerRecord record;
    std::string result;
    auto started = std::chrono::steady_clock::now();
    crawl_.spider().fetch_url(result, &record, "http://h/1");  // a new record never waits
    crawl_.spider().fetch_url(result, nullptr, "http://h/2");  // no record, no pacing
    ServerRecord other;
    crawl_.spider().fetch_url(result, &other, "http://other/1");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    crawl_.spider().fetch_url(result, &record, "http://h/3");
    // Runs start "delay" apart: the first started after `started`.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

StringList robots_rules(const std::string& text, StringList prefixes = {}) {
    std::FILE* file = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    if (!file) return {"<fmemopen failed>"};
    read_robots_rules(file, prefixes);
    std::fclose(file);
    return prefixes;
}

TEST(RobotsRules, RecordsForEveryoneAndForThisCrawler) {
    const struct {
        const char* name;
        std::string text;
        StringList prefixes;
    } cases[] = {
        {"everyone", "User-agent: *\nDisallow: /private\n", {"/private"}},
        {"everyone, then this crawler",
         "User-agent: *\nDisallow: /a\n\nUser-agent: doverazudev\nDisallow: /b\n", {"/b"}},
        {"this crawler, then everyone",
         "User-agent: doverazudev\nDisallow: /b\n\nUser-agent: *\nDisallow: /a\n", {"/b"}},
        {"several agents in a record",
         "User-agent: other\nUser-agent: *\nDisallow: /x\nDisallow: /y\n", {"/x", "/y"}},
        {"other agents only", "User-agent: other\nDisallow: /x\n", {}},
        {"rules before any agent", "Disallow: /x\nUser-agent: *\nDisallow: /y\n", {"/y"}},
        {"agent name with a version", "User-agent: doverazudev/2.0\nDisallow: /v\n", {}},
        {"agent name in capitals", "user-AGENT:   DOVERAZUDEV  \nDISALLOW:/c \n", {"/c"}},
        {"empty and blank values", "User-agent: *\nDisallow:\nDisallow:    \nDisallow: /z\n", {"/z"}},
        {"carriage returns and comments",
         "# robots\r\nUser-agent: *\r\n# note\r\nDisallow: /cr\r\n\r\n", {"/cr"}},
        {"everyone records accumulate",
         "User-agent: *\nDisallow: /1\nUser-agent: other\nDisallow: /2\nUser-agent: *\nDisallow: /3\n",
         {"/1", "/3"}},
        {"reading stops after this crawler's record",
         "User-agent: doverazudev\nDisallow: /b\nUser-agent: doverazudev\nDisallow: /c\n", {"/b"}},
        {"unknown lines change nothing",
         "User-agent: *\nCrawl-delay: 5\nAllow: /a\nDisallow: /d\n", {"/d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(robots_rules(c.text), c.prefixes);
    }
    // A rule line longer than the line capacity is read in pieces.
    std::string long_value(3000, 'q');
    EXPECT_EQ(robots_rules("User-agent: *\nDisallow: /" + long_value + "\n"),
              (StringList{"/" + long_value.substr(0, 1988)}));
}

TEST_F(SpiderTest, ServerRecordsReadRobotsOnceAndShareEquivalents) {
    write_file(spider("robots"), "User-agent: *\nDisallow: /private\n");
    ASSERT_TRUE(http_handle_config_line(crawler_, "equivalentserver http://h.org http://mirror.org\n"));
    const struct {
        const char* url;
        bool disallowed;
    } cases[] = {
        {"http://h.org/private", true},
        {"http://h.org/private/a.html", true},
        {"http://h.org/privateer", true},
        {"http://h.org/Private/a.html", false},
        {"http://h.org/", false},
        {"http://h.org", true},  // no path
        {"HTTP://H.ORG/private", true},
        {"http://mirror.org/private", true},
        {"http://mirror.org/public", false},
        {"h.org/public", true},  // no server at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(crawl_.spider().url_disallowed(c.url), c.disallowed);
    }
    EXPECT_EQ(calls(), "2 [http://h.org/robots.txt]\n");
    EXPECT_EQ(crawl_.spider().server_for("http://mirror.org/"), crawl_.spider().server_for("http://h.org/x"));
    EXPECT_EQ(crawl_.spider().server_for("http://h.org/x")->root, "http://h.org/");
    EXPECT_EQ(crawl_.spider().server_for("h.org/x"), nullptr);
    // The robots fetch leaves no result file behind.
    EXPECT_TRUE(fs::is_empty(fs::path(crawl_.spider().response_file_path()).parent_path()));

    // Another server without robots file gets no rules; a non-http server is
    // not asked for one.
    fs::remove(spider("robots"));
    EXPECT_FALSE(crawl_.spider().url_disallowed("http://other.org/private"));
    EXPECT_FALSE(crawl_.spider().url_disallowed("ftp://files.org/private"));
    EXPECT_EQ(crawl_.spider().server_for("ftp://files.org/")->root, "ftp://files.org/");
    EXPECT_EQ(calls(), "2 [http://h.org/robots.txt]\n2 [http://other.org/robots.txt]\n");
}

TEST_F(SpiderTest, CrawlFollowsTheLinksOfEveryContentType) {
    write_file(spider("answer"), "200\nimage/png\n");
    write_file(spider("links"), "http://h/next.png\nhttp://h/start\nhttp://elsewhere/x\n");
    settings.verbosity = 2;
    ::testing::internal::CaptureStdout();
    crawl_.index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\nretrieving http://h/next.png (1)...\n");
    EXPECT_EQ(calls(), "2 [http://h/robots.txt]\n2 [http://h/start]\n2 [http://h/next.png]\n");
    // The run's private directory is gone with its result files.
    EXPECT_TRUE(tmp_is_empty());
}

// Each fetch starts without the result files of the fetch before it: a page
// whose script writes no contents or links file gets no document and no links.
TEST_F(SpiderTest, EachFetchStartsWithoutEarlierResultFiles) {
    write_file(spider("links"), "http://h/bare\n");
    settings.verbosity = 3;
    ::testing::internal::CaptureStdout();
    crawl_.index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\n (3 words)\nretrieving http://h/bare (1)...\n");
    EXPECT_EQ(sink_.file_count(), 1);
}

// A crawl that ends in an error removes its result directory when it goes,
// long before the process ends.
TEST_F(SpiderTest, AFailedCrawlLeavesNoResultDirectory) {
    write_file(spider("fail"), "");
    {
        Crawl crawl(settings, crawler_, sink_, reporter_);
        try {
            crawl.index_root("http://h/start");
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "Couldn't fetch the start URL \"http://h/start\" "
                                       "(the spider script failed with status 1).");
        }
        EXPECT_FALSE(tmp_is_empty());
    }
    EXPECT_TRUE(tmp_is_empty());
}

}  // namespace
}  // namespace fyndo
