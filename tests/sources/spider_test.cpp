// Tests of the spider-script exchange (both protocols), pacing, robots
// exclusion and fetching side by side.  Each test writes a stand-in spider
// script into a private directory; no network is used.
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
#include <memory>
#include <sstream>

namespace fyndo {
namespace {


namespace fs = std::filesystem;

// A file that can't be opened gives an empty string instead of an error, so calls() is "" until
// the script has run once, and a missing contents file shows up as a failed comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is complete on disk
// before a script started afterwards reads it. Earlier content is replaced, and an empty text
// still creates the file, which is enough for the script's -e checks.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The stand-in script run once per URL: records its arguments in the
// contents file, answers with the text of the file "answer" beside it and
// the links of the file "links" (robots requests with the file "robots" when
// it exists), and may be told to fail or hang.  A URL ending in "/bare" gets
// a response file only.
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

// The stand-in script of the line protocol.  It logs "start" when it starts
// and "[URL]" for each request to the file "calls" beside it.  A page's
// answer is 200 text/html with the URL as its body and the links of the file
// "links-NAME" (NAME: the URL's last part), unless the last part says
// otherwise: "die" ends the script unanswered, "die-once" does that the
// first time only, "hang" sleeps, "garbage" answers no answer, "cut" says
// its body was cut, "moved" redirects to "target", "gone" is 404.  robots.txt
// answers the file "robots", or 404.
const char* const FAKE_LINE_SPIDER = R"PERL(
# fyndo-spider-protocol: lines
use strict;
my $dir = $0; $dir =~ s{[^/]*$}{};
sub slurp { my $f = shift; open(my $h, '<', $f) or return undef; local $/; my $t = <$h>; return $t }
sub note { open(my $log, '>>', "${dir}calls") or die; print $log @_, "\n"; close $log }
die "not asked to speak lines\n" unless "@ARGV" eq '--lines';
$| = 1;
note("start");
while (1) {
    my %request;
    while (my $line = <STDIN>) { chomp $line; last if $line eq ''; $request{$1} = $2 if $line =~ /^([a-z-]+): (.*)$/ }
    exit 0 unless %request;
    my $url = $request{url};
    note("[$url]");
    (my $name = $url) =~ s{.*/}{};
    exit 3 if $name eq 'die';
    if ($name eq 'die-once' && !-e "${dir}died") { open(my $h, '>', "${dir}died"); close $h; exit 4 }
    sleep 30 if $name eq 'hang';
    if ($name eq 'garbage') { print "nonsense\n\n"; next }
    if ($name eq 'robots.txt') {
        my $robots = slurp("${dir}robots");
        if (defined $robots) { print "status: 200\ntype: text/plain\nlength: ", length($robots), "\n\n", $robots }
        else { print "status: 404\nlength: 0\n\n" }
        next;
    }
    if ($name eq 'moved') { (my $to = $url) =~ s{moved$}{target}; print "status: 301\nlocation: $to\nlength: 0\n\n"; next }
    if ($name eq 'gone') { print "status: 404\nlength: 0\n\n"; next }
    my $links = join '', map { "link: $_\n" } split /\n/, slurp("${dir}links-$name") // '';
    my $cut = $name eq 'cut' ? "cut: 99999\n" : '';
    print "status: 200\ntype: text/html\n$cut$links", "length: ", length($url), "\n\n", $url;
}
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
        crawl_.reset();
        fs::remove_all(root);
    }
    fs::path spider_file(const char* name) { return root / "spider" / name; }
    void use_line_spider() { write_file(spider_file("doverazudev.pl"), FAKE_LINE_SPIDER); }
    std::string calls() { return read_file(spider_file("calls")); }
    bool tmp_is_empty() { return fs::is_empty(root / "tmp"); }
    // The crawl and its spider, made at their first use from the settings
    // as they are then.
    Crawl& crawl() {
        if (!crawl_) crawl_ = std::make_unique<Crawl>(settings, crawler_, sink_, reporter_);
        return *crawl_;
    }
    Spider& spider() { return crawl().spider(); }
    // Fetches one URL now, paced by `record` when one is given.
    std::shared_ptr<Fetch> fetch(const std::string& url, ServerRecord* record = nullptr) {
        auto fetch = std::make_shared<Fetch>();
        fetch->url = url;
        fetch->record = record;
        spider().fetch_now(fetch);
        return fetch;
    }

    fs::path root;
    CrawlerSettings crawler_;
    IndexingRun sink_{settings};
    RunMessages reporter_{settings};  // the messages as the program prints them
    std::unique_ptr<Crawl> crawl_;
};

TEST_F(SpiderTest, UrlReachesTheScriptAsOneArgument) {
    const std::string url = "http://h/a b?q=\"x\"&y='z';touch pwned;$(touch pwned2)`touch pwned3`|*\\";
    fs::path cwd = fs::current_path();
    fs::current_path(root);
    auto answer = fetch(url);
    fs::current_path(cwd);
    EXPECT_FALSE(spider().line_protocol());
    EXPECT_EQ(answer->answer.status, 200);
    EXPECT_EQ(answer->answer.second_line, "text/html");
    EXPECT_EQ(answer->answer.body, url);
    EXPECT_EQ(calls(), "2 [" + url + "]\n");
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists(root / "pwned2"));
    EXPECT_FALSE(fs::exists(root / "pwned3"));

    // The result files lie in a private directory inside tmpdir, named
    // after the process id, gone after each fetch; the directory goes at
    // the end of the run.
    fs::path response = spider().response_file_path();
    EXPECT_EQ(response.filename().string(), "doverazudev@" + std::to_string(::getpid()) + ".response");
    EXPECT_EQ(response.parent_path().parent_path(), root / "tmp");
    EXPECT_EQ(fs::status(response.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(response.parent_path()));
    spider().end_run();
    EXPECT_TRUE(tmp_is_empty());
}

TEST_F(SpiderTest, ResponseFileGivesStatusAndSecondLine) {
    const struct {
        const char* answer;
        int status;
        const char* second_line;
    } cases[] = {
        {"200\ntext/html; charset=utf-8\nignored\n", 200, "text/html; charset=utf-8"},
        {"301\nhttp://h/elsewhere.html\n", 301, "http://h/elsewhere.html"},
        {"399\n", 399, ""},
        {"  +302 Found\nhttp://h/x\n", 302, "http://h/x"},
        {"404\nnot read\n", 404, ""},
        {"500\nnot read\n", 500, ""},
        {"-200\ntext/html\n", -200, ""},
        {"OK\ntext/html\n", 0, ""},
        {"", 500, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        write_file(spider_file("answer"), c.answer);
        auto answer = fetch("http://h/");
        EXPECT_EQ(answer->answer.status, c.status);
        EXPECT_EQ(answer->answer.second_line, c.second_line);
    }
    // A third line "cut" says the script kept only the start of the page.
    write_file(spider_file("answer"), "200\ntext/html\ncut 123456\n");
    auto cut = fetch("http://h/");
    EXPECT_TRUE(cut->answer.cut);
    EXPECT_EQ(cut->answer.full_size, 123456);
}

TEST_F(SpiderTest, FailingScriptsGiveStatus500) {
    write_file(spider_file("fail"), "");
    EXPECT_EQ(fetch("http://h/a")->answer.status, 500);
    fs::remove(spider_file("fail"));

    write_file(spider_file("silent"), "");  // exits 0 without a response file
    EXPECT_EQ(fetch("http://h/b")->answer.status, 500);
    fs::remove(spider_file("silent"));

    write_file(spider_file("hang"), "");
    crawler_.spider_time_limit = 1;
    crawl_.reset();
    auto started = std::chrono::steady_clock::now();
    auto hung = fetch("http://h/c");
    EXPECT_EQ(hung->answer.status, 500);
    EXPECT_EQ(hung->warnings, StringList{"the spider script ran over 1 seconds for http://h/c and was stopped."});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    fs::remove(spider_file("hang"));

    crawler_.spider_directory = (root / "nowhere").string() + "/";
    crawl_.reset();
    EXPECT_EQ(fetch("http://h/d")->answer.status, 500);
    EXPECT_EQ(calls(), "2 [http://h/a]\n2 [http://h/b]\n2 [http://h/c]\n");
}

TEST_F(SpiderTest, FetchesForOneServerArePacedByDelay) {
    crawler_.delay = 1;
    ServerRecord record, other;
    auto started = std::chrono::steady_clock::now();
    fetch("http://h/1", &record);  // a new record never waits
    fetch("http://h/2");           // no record, no pacing
    fetch("http://other/1", &other);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    fetch("http://h/3", &record);
    // Fetches start "delay" apart: the first started after `started`.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Runs the parser on a string instead of a file. The rules are added to the by-value copy of
// prefixes, which is returned. The const_cast is harmless because mode "r" never writes to the
// buffer. If the stream can't be opened, the odd list returned makes the comparison fail visibly.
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
        // Prefixes are compared with paths in normal form.
        {"escapes of unreserved characters", "User-agent: *\nDisallow: /%70rivate\nDisallow: /%7ejoe\n",
         {"/private", "/~joe"}},
        {"other escapes in capitals", "User-agent: *\nDisallow: /a%2fb\nDisallow: /%e9t%C3%A9\n",
         {"/a%2Fb", "/%E9t%C3%A9"}},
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
    write_file(spider_file("robots"), "User-agent: *\nDisallow: /private\n");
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
        EXPECT_EQ(spider().url_disallowed(c.url), c.disallowed);
    }
    EXPECT_EQ(calls(), "2 [http://h.org/robots.txt]\n");
    EXPECT_EQ(spider().server_for("http://mirror.org/"), spider().server_for("http://h.org/x"));
    EXPECT_EQ(spider().server_for("http://h.org/x")->root, "http://h.org/");
    EXPECT_EQ(spider().server_for("h.org/x"), nullptr);
    // The robots fetch leaves no result file behind.
    EXPECT_TRUE(fs::is_empty(fs::path(spider().response_file_path()).parent_path()));

    // Another server without robots file gets no rules; a non-http server is
    // not asked for one.
    fs::remove(spider_file("robots"));
    EXPECT_FALSE(spider().url_disallowed("http://other.org/private"));
    EXPECT_FALSE(spider().url_disallowed("ftp://files.org/private"));
    EXPECT_EQ(spider().server_for("ftp://files.org/")->root, "ftp://files.org/");
    EXPECT_EQ(calls(), "2 [http://h.org/robots.txt]\n2 [http://other.org/robots.txt]\n");
}

TEST_F(SpiderTest, CrawlFollowsTheLinksOfEveryContentType) {
    write_file(spider_file("answer"), "200\nimage/png\n");
    write_file(spider_file("links"), "http://h/next.png\nhttp://h/start\nhttp://elsewhere/x\n");
    settings.verbosity = 2;
    ::testing::internal::CaptureStdout();
    crawl().index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\nretrieving http://h/next.png (1)...\n");
    EXPECT_EQ(calls(), "2 [http://h/robots.txt]\n2 [http://h/start]\n2 [http://h/next.png]\n");
    // The run's private directory is gone with its result files.
    EXPECT_TRUE(tmp_is_empty());
}

// Each fetch starts without the result files of the fetch before it: a page
// whose script writes no contents or links file gets no document and no links.
TEST_F(SpiderTest, EachFetchStartsWithoutEarlierResultFiles) {
    write_file(spider_file("links"), "http://h/bare\n");
    settings.verbosity = 3;
    ::testing::internal::CaptureStdout();
    crawl().index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\n (3 words)\nretrieving http://h/bare (1)...\n");
    EXPECT_EQ(sink_.file_count(), 1);
}

// A crawl that ends in an error removes its result directory when it goes,
// long before the process ends.
TEST_F(SpiderTest, AFailedCrawlLeavesNoResultDirectory) {
    write_file(spider_file("fail"), "");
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

// A tmpdir where no directory can be made ends the crawl at its first
// fetch, before any script is asked, whichever protocol the script speaks
// (one speaking lines leaves no result files there, but a crawl of several
// start URLs holds pages there).
TEST_F(SpiderTest, ATmpdirThatTakesNoDirectoryEndsTheCrawlAtItsFirstFetch) {
    for (const bool lines : {false, true}) {
        SCOPED_TRACE(lines ? "line protocol" : "once per URL");
        if (lines) use_line_spider();
        crawler_.tmp_dir = (root / "missing").string();
        crawl_.reset();
        try {
            crawl().index_root("http://h/start");
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), "Couldn't make a working directory in \"" + crawler_.tmp_dir + "\".");
        }
        EXPECT_FALSE(fs::exists(spider_file("calls")));
        EXPECT_EQ(sink_.file_count(), 0);
    }
}

TEST_F(SpiderTest, TheMarkOnALineOfItsOwnChoosesTheLineProtocol) {
    const struct {
        const char* script;
        bool lines;
    } cases[] = {
        {"#!/usr/bin/perl\n# fyndo-spider-protocol: lines\nuse strict;\n", true},
        {"# fyndo-spider-protocol: lines  \r\n", true},
        {"# fyndo-spider-protocol: lines", true},
        {"#  fyndo-spider-protocol: lines\n", false},
        {"# fyndo-spider-protocol: lines please\n", false},
        {"print '# fyndo-spider-protocol: lines';\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        write_file(spider_file("doverazudev.pl"), c.script);
        EXPECT_EQ(speaks_line_protocol(spider_file("doverazudev.pl").string()), c.lines);
    }
    // Only the first 4096 bytes are looked at.
    write_file(spider_file("doverazudev.pl"), std::string(5000, '#') + "\n# fyndo-spider-protocol: lines\n");
    EXPECT_FALSE(speaks_line_protocol(spider_file("doverazudev.pl").string()));
    EXPECT_FALSE(speaks_line_protocol((root / "missing.pl").string()));
}

// One script started once answers every page of a crawl, robots file
// included, and nothing is left in tmpdir.
TEST_F(SpiderTest, OneLineSpiderServesTheWholeCrawl) {
    use_line_spider();
    write_file(spider_file("robots"), "User-agent: *\nDisallow: /private\n");
    write_file(spider_file("links-start"), "http://h/a\nhttp://h/private/x\nhttp://h/moved\nhttp://h/gone\n");
    write_file(spider_file("links-a"), "http://h/b\nhttp://h/start\n");
    settings.verbosity = 3;
    ::testing::internal::CaptureStdout();
    crawl().index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\n (3 words)\n"
              "Skipping http://h/private/x:  URL disallowed by robots.txt.\n"
              "retrieving http://h/a (1)...\n (3 words)\n"
              "Skipping http://h/start:  Already indexed.\n"
              "retrieving http://h/moved (1)...\n"
              "retrieving http://h/gone (1)...\n"
              "retrieving http://h/b (2)...\n (3 words)\n"
              "retrieving http://h/target (1)...\n (3 words)\n");
    EXPECT_EQ(calls(), "start\n[http://h/robots.txt]\n[http://h/start]\n[http://h/a]\n[http://h/moved]\n"
                       "[http://h/gone]\n[http://h/b]\n[http://h/target]\n");
    EXPECT_EQ(sink_.file_count(), 4);
    EXPECT_TRUE(tmp_is_empty());
}

// A script that ends while asked is started again and asked once more; a
// page it cannot answer twice, or one it hangs on, is left out with a word
// on standard error, and the crawl goes on.
TEST_F(SpiderTest, ALineSpiderThatDiesOrHangsIsStartedAgain) {
    use_line_spider();
    crawler_.spider_time_limit = 1;
    write_file(spider_file("links-start"), "http://h/die-once\nhttp://h/die\nhttp://h/a\nhttp://h/hang\nhttp://h/b\n");
    settings.verbosity = 2;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    crawl().index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fyndo: the spider script ended with status 4 at http://h/die-once; "
              "it is started again and asked once more.\n"
              "fyndo: the spider script ended with status 3 at http://h/die; "
              "it is started again and asked once more.\n"
              "fyndo: the spider script ended with status 3 at http://h/die; the page is left out.\n"
              "fyndo: the spider script ran over 1 seconds for http://h/hang and was stopped.\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "retrieving http://h/start (0)...\nretrieving http://h/die-once (1)...\n"
              "retrieving http://h/die (1)...\nretrieving http://h/a (1)...\nretrieving http://h/hang (1)...\n"
              "retrieving http://h/b (1)...\n");
    EXPECT_EQ(sink_.file_count(), 4);  // start, die-once, a, b
    EXPECT_EQ(calls(), "start\n[http://h/robots.txt]\n[http://h/start]\n[http://h/die-once]\nstart\n"
                       "[http://h/die-once]\n[http://h/die]\nstart\n[http://h/die]\nstart\n[http://h/a]\n"
                       "[http://h/hang]\nstart\n[http://h/b]\n");
}

// Garbage for an answer is a failure like an end; three failures in a row
// give the crawl up, leaving nothing behind.
TEST_F(SpiderTest, ALineSpiderFailingThreeTimesInARowEndsTheCrawl) {
    use_line_spider();
    write_file(spider_file("links-start"), "http://h/garbage\nhttp://h/die\nhttp://h/a\n");
    ::testing::internal::CaptureStderr();
    try {
        crawl().index_root("http://h/start");
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "The spider script failed 3 times in a row, the last time at \"http://h/die\" "
                                   "(the spider script ended with status 3); the crawl is given up.");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fyndo: the spider script answered garbage (the line \"nonsense\" where a field was expected) "
              "at http://h/garbage; it is started again and asked once more.\n"
              "fyndo: the spider script answered garbage (the line \"nonsense\" where a field was expected) "
              "at http://h/garbage; the page is left out.\n");
    crawl_.reset();
    EXPECT_TRUE(tmp_is_empty());
}

// A page whose body the spider cut is indexed from what came, its record
// giving the size the page has, and said on standard error.
TEST_F(SpiderTest, ACutPageIsSaid) {
    use_line_spider();
    write_file(spider_file("links-start"), "http://h/cut\n");
    ::testing::internal::CaptureStderr();
    crawl().index_root("http://h/start");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fyndo: only the first 12 bytes of http://h/cut (of 99999) are indexed (maxpagesize).\n");
    ASSERT_EQ(sink_.file_count(), 2);
    EXPECT_EQ(sink_.files()[1].size, 99999);
}

// Start URLs of servers that have nothing to do with each other are crawled
// side by side, each server paced on its own; what is said and indexed is
// what a crawl of one URL at a time says and indexes.
TEST_F(SpiderTest, IndependentServersAreCrawledSideBySide) {
    use_line_spider();
    crawler_.delay = 1;
    write_file(spider_file("links-a1"), "http://a/a2\n");
    write_file(spider_file("links-b1"), "http://b/b2\n");
    const StringList starts = {"http://a/a1", "http://b/b1", "http://a/a2"};
    settings.verbosity = 3;

    settings.indexing_threads = 1;
    ::testing::internal::CaptureStdout();
    crawl().index_roots(starts);
    const std::string one_at_a_time = ::testing::internal::GetCapturedStdout();
    const std::string sequential_calls = calls();
    EXPECT_EQ(sequential_calls, "start\n[http://a/robots.txt]\n[http://a/a1]\n[http://a/a2]\n"
                                "[http://b/robots.txt]\n[http://b/b1]\n[http://b/b2]\n");

    crawl_.reset();
    fs::remove(spider_file("calls"));
    IndexingRun side_by_side_sink(settings);
    settings.indexing_threads = 4;
    Crawl side_by_side(settings, crawler_, side_by_side_sink, reporter_);
    ::testing::internal::CaptureStdout();
    side_by_side.index_roots(starts);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), one_at_a_time);
    EXPECT_EQ(one_at_a_time, "retrieving http://a/a1 (0)...\n (3 words)\n"
                             "retrieving http://a/a2 (1)...\n (3 words)\n"
                             "retrieving http://b/b1 (0)...\n (3 words)\n"
                             "retrieving http://b/b2 (1)...\n (3 words)\n"
                             "Skipping http://a/a2:  Already indexed.\n");
    // The second server was asked before the first was done with.
    const std::string side_calls = calls();
    EXPECT_LT(side_calls.find("[http://b/b1]"), side_calls.find("[http://a/a2]"));
    ASSERT_EQ(side_by_side_sink.file_count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(side_by_side_sink.files()[i].path, sink_.files()[i].path);
}

}  // namespace
}  // namespace fyndo
