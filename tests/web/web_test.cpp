// tests/web/web_test.cpp — the web front end below HTTP: untrusted text made
// safe, the request's checks, the JSON answer, and searches over several
// index files merged into one page.
#include "../common/temp_dir.h"
#include "config/configuration.h"
#include "engine/fyndo.h"
#include "web/web_document.h"
#include "web/web_excerpt.h"
#include "web/web_json.h"
#include "web/web_options.h"
#include "web/web_page.h"
#include "web/web_search.h"
#include "web/web_site.h"
#include "web/web_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fyndo {
namespace {

TEST(WebText, HostileTextIsDecodedThenEscaped) {
    struct Case {
        const char* raw;       // as the index holds it
        const char* readable;  // entities decoded, UTF-8
        const char* in_html;   // escaped for a page
    };
    const std::vector<Case> cases = {
        {"<script>alert(1)</script>", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"&lt;img src=x onerror=alert(1)&gt;", "<img src=x onerror=alert(1)>",
         "&lt;img src=x onerror=alert(1)&gt;"},
        {"\" onmouseover='x'", "\" onmouseover='x'", "&quot; onmouseover=&#39;x&#39;"},
        {"Tom &amp; Jerry", "Tom & Jerry", "Tom &amp; Jerry"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;", "&amp;lt;b&amp;gt;"},
        {"caf\xe9", "caf\xc3\xa9", "caf\xc3\xa9"},                  // Latin-1 byte
        {"caf&eacute;", "caf\xc3\xa9", "caf\xc3\xa9"},              // reference to a Latin-1 letter
        {"na\xc3\xafve", "na\xc3\xafve", "na\xc3\xafve"},           // already UTF-8
        {"\xc0\x80 overlong", "\xc3\x80\xc2\x80 overlong", "\xc3\x80\xc2\x80 overlong"},
        {"\xed\xa0\x80 surrogate", "\xc3\xad\xc2\xa0\xc2\x80 surrogate", "\xc3\xad\xc2\xa0\xc2\x80 surrogate"},
        {"A&#8212;B &mdash; &eacute;", "A\xe2\x80\x94" "B \xe2\x80\x94 \xc3\xa9", "A\xe2\x80\x94" "B \xe2\x80\x94 \xc3\xa9"},
        {"caf\xe9 &#x2192; &#8230", "caf\xc3\xa9 \xe2\x86\x92 \xe2\x80\xa6", "caf\xc3\xa9 \xe2\x86\x92 \xe2\x80\xa6"},
        {"na\xc3\xafve &eacute;", "na\xc3\xafve \xc3\xa9", "na\xc3\xafve \xc3\xa9"},  // UTF-8 and a reference
        {"&#60;b&#62; &#0; &#xD800;", "<b> &#0; &#xD800;", "&lt;b&gt; &amp;#0; &amp;#xD800;"},
        // One stray byte changes only itself: the valid UTF-8 around it stays.
        {"\xe2\x80\xa8 caf\xc3\xa9 \xff", "\xe2\x80\xa8 caf\xc3\xa9 \xc3\xbf", "\xe2\x80\xa8 caf\xc3\xa9 \xc3\xbf"},
        {"\xe2\x80 cut", "\xc3\xa2\xc2\x80 cut", "\xc3\xa2\xc2\x80 cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(readable_text(c.raw), c.readable);
        EXPECT_EQ(html_escape(readable_text(c.raw)), c.in_html);
    }
    EXPECT_EQ(url_encode("a b&c=d/é~"), "a%20b%26c%3Dd%2F%C3%A9~");
    EXPECT_EQ(url_encode_path("/a b/c\"d/"), "/a%20b/c%22d/");
}

// A value is everything after its pair's first '='.
TEST(WebRequestTest, QueryStringsSplitAtTheFirstEquals) {
    EXPECT_EQ(parse_query_string("q=author=x&n=5"), (QueryParameters{{"q", "author=x"}, {"n", "5"}}));
    EXPECT_EQ(parse_query_string("q=a+b%2Bc%3d&&=x&e&q=%zz%4"),
              (QueryParameters{{"q", "a b+c="}, {"e", ""}, {"q", "%zz%4"}}));
    EXPECT_EQ(read_web_request(parse_query_string("q=author=x")).query, "author=x");
    EXPECT_EQ(percent_decode("/doc/a+b%20c%2F", false), "/doc/a+b c/");
}

// Repeated names must survive in the result: the tests below give p twice and q twice and expect
// both values to count.
QueryParameters parameters(std::initializer_list<std::pair<const std::string, std::string>> list) {
    return QueryParameters(list);
}

TEST(WebRequestTest, ReadsParametersAndRefusesBadOnes) {
    // Covers the forms a reader has to normalize: a repeated letter in t is dropped ("tht" gives
    // "th"), and the values of p are split at spaces, however many, and joined over both
    // occurrences.
    const WebRequest request =
        read_web_request(parameters({{"q", "apple pie"}, {"t", "tht"}, {"p", "author  date"}, {"p", "size"},
                                     {"start", "20"}, {"n", "100"}, {"e", "0"}}));
    EXPECT_EQ(request.query, "apple pie");
    EXPECT_FALSE(request.excerpts);
    // Without e the excerpts are on; it takes e=0 to turn them off.
    EXPECT_TRUE(read_web_request(parameters({{"q", "a"}})).excerpts);
    EXPECT_EQ(request.structures, "th");
    EXPECT_EQ(request.properties, (StringList{"author", "date", "size"}));
    EXPECT_EQ(request.start, 20);
    EXPECT_EQ(request.count, 100);
    // The letters combine as bits, so "th" gives 2 | 32 = 34. No letters gives 1, not 0.
    EXPECT_EQ(structure_filter(request.structures), 2 | 32);
    EXPECT_EQ(structure_filter(""), 1);

    struct Refused {
        QueryParameters given;
        const char* kind;
    };
    // The numbers sit just past the limits: 1025 characters, and a page size of 101 or 0. Two q
    // values of 600 are each short enough but too long together. A negative, non-numeric or
    // overflowing number is a bad_request, whereas a well-formed page size out of range has a kind
    // of its own.
    const std::vector<Refused> refused = {
        {parameters({{"q", std::string(1025, 'a')}}), "query_too_long"},
        {parameters({{"q", std::string(600, 'a')}, {"q", std::string(600, 'b')}}), "query_too_long"},
        {parameters({{"q", "a"}, {"n", "101"}}), "bad_page_size"},
        {parameters({{"q", "a"}, {"n", "0"}}), "bad_page_size"},
        {parameters({{"q", "a"}, {"n", "-5"}}), "bad_request"},
        {parameters({{"q", "a"}, {"start", "ten"}}), "bad_request"},
        {parameters({{"q", "a"}, {"start", "99999999999999999999"}}), "bad_request"},
        {parameters({{"q", "a"}, {"t", "x"}}), "bad_request"},
        {parameters({{"q", "a"}, {"e", "no"}}), "bad_request"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.kind);
        try {
            read_web_request(r.given);
            // Reached if nothing was thrown. ADD_FAILURE records the failure and lets the loop go
            // on to the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const WebError& error) {
            EXPECT_EQ(error.status(), 400);
            EXPECT_EQ(error.kind(), r.kind);
        }
    }
    // The longest accepted query, one character below the first refused case above.
    EXPECT_EQ(read_web_request(parameters({{"q", std::string(1024, 'a')}})).query.size(), 1024u);
}

// The answer is written, parsed again and compared value by value, so the test depends on the
// content surviving and not on how the writer chose to escape it.
TEST(WebJson, HostileTextSurvivesARoundTrip) {
    WebAnswer answer;
    answer.query = "\"a\" and <b>";
    answer.total = 1;
    answer.indexes.push_back({"x.fyndora", {{"Name", "</script>\\"}}});
    WebHit hit;
    hit.rank = 1000;
    hit.path = "dir/\"odd\"\\name\n.html";
    // JSON forbids raw control characters inside strings, so 01, 1f and the tab have to be escaped
    // by the writer.
    hit.title = std::string("ctl\x01\x1f tab\t <script>alert(1)</script> \xc3\xa9");
    // Larger than 32 bits can hold, so a narrowing anywhere on the way would show.
    hit.size = 12345678901LL;
    // The note is a backslash followed by u0000 as plain text. If the backslash were not escaped,
    // the parser would read the six characters as one 0 character.
    hit.properties = {{"author", "A \"q\" & b"}, {"note", "\\u0000"}};
    answer.hits.push_back(hit);

    const nlohmann::json json = nlohmann::json::parse(answer_json(answer));
    EXPECT_EQ(json["query"], answer.query);
    EXPECT_EQ(json["total"], 1);
    EXPECT_EQ(json["hits"][0]["path"], hit.path);
    EXPECT_EQ(json["hits"][0]["title"], hit.title);
    EXPECT_EQ(json["hits"][0]["size"], 12345678901LL);
    EXPECT_EQ(json["hits"][0]["properties"]["author"], "A \"q\" & b");
    EXPECT_EQ(json["hits"][0]["properties"]["note"], "\\u0000");
    // A hit stores the position of its index file in the answer, here the default 0, and the JSON
    // gives the file's name in its place.
    EXPECT_EQ(json["hits"][0]["index"], "x.fyndora");
    EXPECT_EQ(json["indexes"][0]["header"]["Name"], "</script>\\");

    // A byte that is not UTF-8 is replaced, and the answer still parses.
    answer.hits[0].title = "bad \xff byte";
    // The byte ff occurs nowhere in valid UTF-8 and the parser throws on such input, so passing it
    // through unchanged would fail here.
    EXPECT_NO_THROW(nlohmann::json::parse(answer_json(answer)));

    const nlohmann::json error = nlohmann::json::parse(error_json(WebError(400, "no_query", "Say \"what\".")));
    // Comparing parsed objects ignores spacing and key order, but an extra field would fail. The
    // status is not part of the body.
    EXPECT_EQ(error, nlohmann::json::parse(R"({"error": {"kind": "no_query", "message": "Say \"what\"."}})"));
}

// An option takes the values up to the next option, so -f collects two files here. The brackets
// let a host contain colons and are removed from the stored host; port 0 is accepted.
TEST(WebOptionsTest, OptionWalk) {
    const char* argv[] = {"fyndo-web", "-f", "a.fyndora", "b.fyndora", "-l", "[::1]:0", "-c", "x.conf", "-p", "author"};
    const WebOptions options = read_web_options(10, argv);
    EXPECT_EQ(options.properties, StringList{"author"});
    EXPECT_EQ(options.index_files, (StringList{"a.fyndora", "b.fyndora"}));
    EXPECT_EQ(options.config_files, StringList{"x.conf"});
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.port, 0);
    // In turn: no colon, an empty port, an empty host, one more than the largest port 65535, and a
    // letter o among the digits.
    for (const char* bad : {"8080", "host:", ":80", "host:65536", "host:8o"}) {
        WebOptions ignored;
        EXPECT_THROW(read_listen_address(bad, ignored), UsageError) << bad;
    }
    const char* unknown[] = {"fyndo-web", "-x"};
    EXPECT_THROW(read_web_options(2, unknown), UsageError);
    // The option -f is followed at once by another option and so names no file, which is refused
    // although the listen address is well formed.
    const char* empty_f[] = {"fyndo-web", "-f", "-l", "127.0.0.1:1"};
    EXPECT_THROW(read_web_options(4, empty_f), UsageError);
}

// Two index files of a few documents with an author property.
class WebSearch : public ::testing::Test {
protected:
    RunListener quiet_;
    void SetUp() override {
        settings_.verbosity = 0;
        bool dirs_given = false, files_given = true;
        read_configuration(settings_, out_.file("search.conf", "MetaNames author\nPropertyNames author\n"),
                           [](const std::string&) { return false; }, dirs_given, files_given, true, quiet_);
        docs1_.file("a.html",
                    "<title>&lt;b&gt;Apples&lt;/b&gt;</title><meta name=\"author\" content=\"Ann &amp; Al\">"
                    "apple apple apple pie");
        docs1_.file("b.html", "<title>Pears</title>apple pear");
        docs1_.file("f.html", "<title>Caf&eacute; &#8212; menu</title>menu only");
        docs2_.file("c.html", "<title>Crumble</title>apple crumble apple");
        docs2_.file("d.html", "<title>Damson</title>apple damson");
        docs2_.file("e.html", "<title>Elder</title>elder only");
        first_ = build(docs1_, "one.fyndora");
        second_ = build(docs2_, "two.fyndora");
    }

    std::string build(const TempDir& docs, const std::string& name) { return build(docs, name, settings_); }
    std::string build(const TempDir& docs, const std::string& name, const Settings& settings) {
        IndexRequest request;
        request.roots = {docs.path()};
        request.index_file = out_.path() + "/" + name;
        RunListener quiet;
        build_index(settings, SourceSettings(), request, quiet);
        return request.index_file;
    }

    // Passes the files in a fixed order, so a hit's index is 0 for first_ and 1 for second_. start
    // counts from 0. The excerpts are left at their default, which the excerpt test needs to be
    // on.
    WebAnswer search(const std::string& query, long start = 0, long count = 10) {
        WebRequest request;
        request.query = query;
        request.start = start;
        request.count = count;
        request.properties = {"author"};
        return web_search(settings_, {first_, second_}, request);
    }

    TempDir docs1_, docs2_, out_;
    Settings settings_;
    std::string first_, second_;
};

// Keeps the order of the hits, so that a page can be compared with a slice of the full answer.
std::vector<std::string> titles(const WebAnswer& answer) {
    std::vector<std::string> result;
    for (const WebHit& hit : answer.hits) result.push_back(hit.title);
    return result;
}

TEST_F(WebSearch, HitsOfAllFilesMergeByRankAndPage) {
    const WebAnswer all = search("apple");
    EXPECT_EQ(all.query, "apple");
    EXPECT_EQ(all.total, 4);
    ASSERT_EQ(all.hits.size(), 4u);
    // Ranks may repeat but must not rise from one hit to the next, across both files.
    for (std::size_t i = 1; i < all.hits.size(); ++i) EXPECT_GE(all.hits[i - 1].rank, all.hits[i].rank);
    // Each file's top hit scales to 1000: equal ranks keep the order of the files.
    EXPECT_EQ(all.hits[0].rank, 1000);
    EXPECT_EQ(all.hits[0].index, 0u);
    EXPECT_EQ(all.hits[1].rank, 1000);
    EXPECT_EQ(all.hits[1].index, 1u);
    // Looked up by path, because which document leads the first file is not fixed by this test.
    const auto apples = std::find_if(all.hits.begin(), all.hits.end(),
                                     [](const WebHit& hit) { return hit.path.find("a.html") != std::string::npos; });
    // Has to stop the test on failure, since the iterator is dereferenced next.
    ASSERT_NE(apples, all.hits.end());
    // The title is decoded but not escaped here: a writer that puts it in a page has to escape it.
    EXPECT_EQ(apples->title, "<b>Apples</b>");
    EXPECT_EQ(apples->properties, (std::vector<std::pair<std::string, std::string>>{{"author", "Ann & Al"}}));
    ASSERT_EQ(all.indexes.size(), 2u);
    EXPECT_EQ(all.indexes[1].file, second_);
    // Starts false, so an index without a Counts field fails as well as one with a wrong count.
    // The second index holds c, d and e, hence 3 files.
    bool counts_seen = false;
    for (const auto& [field, value] : all.indexes[1].fields)
        if (field == "Counts") counts_seen = value.find("3 files") != std::string::npos;
    EXPECT_TRUE(counts_seen);

    // The page is cut from the merged list: start 1 and count 2 give the second and third of the
    // four hits, while the total stays 4.
    const WebAnswer page = search("apple", 1, 2);
    EXPECT_EQ(page.total, 4);
    EXPECT_EQ(titles(page), (std::vector<std::string>{all.hits[1].title, all.hits[2].title}));
    // A start equal to the total is past the last hit and gives an empty page, not an error.
    EXPECT_TRUE(search("apple", 4, 10).hits.empty());
    EXPECT_EQ(search("apple", 4, 10).total, 4);

    // A query without matches is an ordinary empty answer, unlike the empty query, which is
    // refused as no_query.
    const WebAnswer none = search("zebra");
    EXPECT_EQ(none.total, 0);
    EXPECT_TRUE(none.hits.empty());
}

// A default-mode index keeps a title's references as written; the page and
// the JSON show the characters, those past Latin-1 too.
TEST_F(WebSearch, TitlesShowTheCharactersOfTheirReferences) {
    // The dash, U+2014, does not fit in one Latin-1 byte, so the title has to be carried as UTF-8
    // to the answer and through the JSON.
    const WebAnswer menu = search("menu");
    ASSERT_EQ(menu.hits.size(), 1u);
    EXPECT_EQ(menu.hits[0].title, "Caf\xc3\xa9 \xe2\x80\x94 menu");
    EXPECT_EQ(nlohmann::json::parse(answer_json(menu))["hits"][0]["title"], "Caf\xc3\xa9 \xe2\x80\x94 menu");
}

// The document texts of a test: each hit's text by its path.
class TextsByPath : public ExcerptTexts {
public:
    bool text_of(const WebHit& hit, std::size_t, std::string& text, bool& whole) override {
        text = "An apple a day, " + hit.path;
        whole = true;
        return true;
    }
};

// Excerpts are made while the page's time lasts, on a few threads at once.
TEST_F(WebSearch, ExcerptsStopWhenThePageTimeIsSpent) {
    const WebAnswer answer = search("apple");
    std::vector<WebHit> hits = answer.hits;
    ASSERT_FALSE(hits.empty());
    for (const WebHit& hit : hits) EXPECT_EQ(hit.excerpt, "") << "web_search makes none";
    TextsByPath texts;
    std::vector<WebHit> timed_out = hits;
    const std::vector<ExcerptQuery> queries = excerpt_queries(settings_, answer);
    add_excerpts(timed_out, queries, texts, std::chrono::steady_clock::duration::zero());
    for (const WebHit& hit : timed_out) EXPECT_EQ(hit.excerpt, "") << hit.path;
    add_excerpts(hits, queries, texts, std::chrono::hours(1));
    for (const WebHit& hit : hits) EXPECT_EQ(hit.excerpt, "An <mark>apple</mark> a day, " + html_escape(hit.path));
    ExcerptHelpers helpers(3);
    std::vector<WebHit> helped = answer.hits;
    add_excerpts(helped, queries, texts, std::chrono::hours(1), &helpers);
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(helped[i].excerpt, hits[i].excerpt);
}

// Helpers run a caller's work only while the caller waits for it: once
// share() returns, no helper touches what the work reads, however many
// callers share the helpers at once.
TEST(ExcerptHelpersTest, WorkEndsBeforeItsCallerGoesOn) {
    ExcerptHelpers helpers(4);
    std::atomic<int> helped{0}, late{0};
    auto caller = [&] {
        for (int round = 0; round < 200; ++round) {
            std::atomic<int> runs{0};
            const std::function<void()> work = [&runs] {
                ++runs;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            };
            helpers.share(work, 3);
            const int seen = runs;
            if (seen > 1) ++helped;
            EXPECT_LE(seen, 4);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (runs != seen) ++late;
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) callers.emplace_back(caller);
    for (std::thread& thread : callers) thread.join();
    EXPECT_EQ(late, 0);
    EXPECT_GT(helped, 0);
}

// Each file's hits are marked as its words were read: accents folded in a
// file made with IgnoreAccents, stems in a stemmed one, neither in the
// others, whatever settings the server itself was given.
TEST_F(WebSearch, ExcerptsReadEachFileAsItsWordsWereRead) {
    TempDir accents_docs, stems_docs;
    accents_docs.file("m.html", "<title>Menu</title>The best caf\xC3\xA9 in town, apples too.");
    stems_docs.file("o.html", "<title>Orchard</title>Many apples grow here, and one apple.");
    Settings accents = settings_;
    accents.document_encoding = DocumentEncoding::Utf8;
    accents.ignore_accents = true;
    Settings stems = settings_;
    stems.use_stemming = true;
    SiteSetup setup;
    setup.index_files = {first_, build(accents_docs, "accents.fyndora", accents), build(stems_docs, "stems.fyndora", stems)};
    WebSite site(settings_, setup);
    WebRequest request;
    request.query = "cafe or apple";
    std::map<std::string, std::string> excerpts;
    for (const WebHit& hit : site.search(request).hits) excerpts[hit.title] = hit.excerpt;
    EXPECT_EQ(excerpts["Menu"], "The best <mark>caf\xC3\xA9</mark> in town, apples too.");
    EXPECT_EQ(excerpts["Orchard"], "Many <mark>apples</mark> grow here, and one <mark>apple</mark>.");
    EXPECT_EQ(excerpts["Pears"], "<mark>apple</mark> pear");
}

// A filtered document's excerpt is made from its filter's output, the
// filter run once for the page however far the excerpt reads.
TEST_F(WebSearch, FilteredDocumentsAreFilteredOncePerPage) {
    TempDir docs;
    std::string text;
    while (text.size() < 30000) text += "filler words of a long change log ";
    text += "\nThe parser fails on a long line. It was mended later.\n";
    std::string plain = docs.file("changelog", text);
    ASSERT_EQ(std::system(("gzip -n '" + plain + "'").c_str()), 0);
    const std::string runs = out_.path() + "/runs";
    const std::string filter = out_.file("count-filter", "#!/bin/sh\necho run >>'" + runs + "'\nexec gzip -dc \"$1\"\n");
    ASSERT_EQ(std::system(("chmod +x '" + filter + "'").c_str()), 0);
    Settings filtering = settings_;
    bool dirs_given = false, files_given = true;
    read_configuration(filtering, out_.file("filter.conf", "FileFilter .gz " + filter + "\n"),
                       [](const std::string&) { return false; }, dirs_given, files_given, true, quiet_);
    SiteSetup setup;
    setup.index_files = {build(docs, "filtered.fyndora", filtering)};
    std::remove(runs.c_str());
    WebSite site(filtering, setup);
    WebRequest request;
    request.query = "parser";
    const WebAnswer answer = site.search(request);
    ASSERT_EQ(answer.hits.size(), 1u);
    EXPECT_NE(answer.hits[0].excerpt.find("The <mark>parser</mark> fails on a long line."), std::string::npos)
        << answer.hits[0].excerpt;
    std::ifstream counted(runs);
    std::string line;
    int count = 0;
    while (std::getline(counted, line)) ++count;
    EXPECT_EQ(count, 1);
}

// Before any query the page shows the served files as a search reports
// them; a file that cannot be read is left out.
TEST_F(WebSearch, ServedIndexesWithoutASearch) {
    // The missing file stands in the middle to show that it leaves no gap: the entry after it
    // moves up to position 1 and still lines up with the search. A search over a missing file
    // fails instead, with index_unavailable.
    const std::vector<IndexHeader> served = served_indexes({first_, out_.path() + "/missing.fyndora", second_});
    const WebAnswer searched = search("apple");
    ASSERT_EQ(served.size(), 2u);
    for (std::size_t i = 0; i < served.size(); ++i) {
        EXPECT_EQ(served[i].file, searched.indexes[i].file);
        EXPECT_EQ(served[i].fields, searched.indexes[i].fields);
    }
}

// /doc looks paths up in a file's records read once; a new file renamed
// into place is read again, and its paths served.
TEST_F(WebSearch, RecordedPathsAreReadOncePerVersionOfAFile) {
    DocumentStore documents(settings_, {first_}, "");
    const std::string apples = docs1_.path() + "/a.html", crumble = docs2_.path() + "/c.html";
    EXPECT_TRUE(documents.holds(apples));
    EXPECT_FALSE(documents.holds(crumble));
    EXPECT_FALSE(documents.holds(docs1_.path() + "//a.html"));
    EXPECT_EQ(documents.serve_record(apples).status, 200);
    EXPECT_EQ(documents.serve_file(apples).status, 200);
    EXPECT_EQ(documents.reads(), 1u);

    ASSERT_EQ(std::rename(second_.c_str(), first_.c_str()), 0);
    EXPECT_TRUE(documents.holds(crumble));
    EXPECT_FALSE(documents.holds(apples));
    EXPECT_EQ(documents.serve_file(apples).status, 404);
    EXPECT_EQ(documents.reads(), 2u);

    // A missing or broken file holds nothing; a broken one is read again each time.
    const std::string junk = out_.file("junk.fyndora", "not an index\n");
    DocumentStore broken(settings_, {second_, junk}, "");
    EXPECT_FALSE(broken.holds(apples));
    EXPECT_FALSE(broken.holds(apples));
    EXPECT_EQ(broken.reads(), 2u);
}

// A record's path is the stored form of the name: decoded back before the
// file is opened, so the file of a name with a double quote opens and a
// file literally named like its stored form (which the rules kept out) is
// never what a hit shows.
TEST(WebDocument, RecordPathsDecodeToTheirNames) {
    struct Case {
        const char* record;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"a%22b.txt", "a\"b.txt"},       {"a%0Ab", "a\nb"},        {"a%2522b.txt", "a%22b.txt"},
        {"a%252522", "a%2522"},          {"%20%25x%", "%20%25x%"}, {"100%", "100%"},
        {"%250A%22", "%0A\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(record_path_name(c.record), c.name);
    }
}

TEST_F(WebSearch, FailuresHaveKindsAndStatuses) {
    struct Case {
        std::string query;
        StringList files;
        StringList properties;
        int status;
        const char* kind;
    };
    // Bad requests have status 400, an index that cannot be opened 503 and one with unreadable
    // contents 500. In the missing file case first_ is fine, yet the whole search fails rather
    // than returning the hits of one file.
    const std::vector<Case> cases = {
        {"", {first_}, {}, 400, "no_query"},
        {"nosuch=apple", {first_}, {}, 400, "unknown_meta_name"},
        {"apple", {first_}, {"nosuch"}, 400, "unknown_property"},
        {"apple", {first_, out_.path() + "/missing.fyndora"}, {}, 503, "index_unavailable"},
        {"apple", {out_.file("junk.fyndora", "not an index\n")}, {}, 500, "damaged_index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Starts from the defaults and sets the query and the properties, so no other field can
        // cause the error.
        WebRequest request;
        request.query = c.query;
        request.properties = c.properties;
        try {
            web_search(settings_, c.files, request);
            ADD_FAILURE() << "no error";
        } catch (const WebError& error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.kind(), c.kind);
            // The engine's "err:" prefix must not reach the reader of the message.
            EXPECT_EQ(error.message().find("err:"), std::string::npos) << error.message();
        }
    }
}

}  // namespace
}  // namespace fyndo

namespace fyndo {
namespace {

// A page of hits 11 to 12 out of 347, one of them hostile in every field.
class WebPage : public ::testing::Test {
protected:
    // No index is involved: the values are chosen for the checks below. Start 10 with two hits
    // gives results 11-12, and 2048 bytes give 2.0 KB.
    void SetUp() override {
        answer_.total = 347;
        answer_.start = 10;
        answer_.indexes.push_back({"site.fyndora", {{"Name", "<i>Site</i>"}, {"Counts", "9 words, 347 files"}}});
        WebHit hostile;
        hostile.rank = 1000;
        hostile.title = "<script>alert(1)</script>";
        // Looks like a link with a script scheme. It must end up as a parameter of /doc and not as
        // the target of a link.
        hostile.path = "javascript:alert(\"x\")";
        hostile.size = 2048;
        hostile.properties = {{"author", "\"><img src=x onerror=alert(2)>"}};
        WebHit crawled;
        crawled.rank = 420;
        // A path that is a web address is linked directly, with its ampersand and angle brackets
        // escaped for the attribute.
        crawled.path = "https://example.org/a?b=1&c=<2>";
        answer_.hits = {hostile, crawled};
        content_.request.query = "\"><script>alert(3)</script>";
        content_.request.properties = {"author"};
        content_.searched = true;
        // Points to answer_ without copying it, so a test can change answer_ and render again. For
        // the same reason answer_ has to stay alive as long as content_ is rendered.
        content_.answer = &answer_;
    }

    std::string render() const { return render_search_page(page_, content_); }

    PageTemplate page_{builtin_page_template()};
    WebAnswer answer_;
    PageContent content_;
};

TEST_F(WebPage, UntrustedTextIsEscapedEverywhere) {
    const std::string html = render();
    // Searches the whole page, the template's own markup included, so a bare <script>, <i> or any
    // <img in the built-in template would fail here too.
    for (const char* raw : {"<script>", "<img", "onerror=alert(2)>", "<i>", "href=\"javascript"})
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    // The absence of raw text alone would also hold if the page dropped the values; these strings
    // prove that they are shown, in the form their place needs.
    for (const char* shown : {"&lt;script&gt;alert(1)&lt;/script&gt;",                     // title
                              "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;",                // property
                              "value=\"&quot;&gt;&lt;script&gt;alert(3)&lt;/script&gt;\"",   // query echoed
                              "href=\"/doc?path=javascript%3Aalert%28%22x%22%29\"",          // no script link
                              "href=\"https://example.org/a?b=1&amp;c=&lt;2&gt;\"",          // crawled URL
                              "&lt;i&gt;Site&lt;/i&gt;"})                                    // index header
        EXPECT_NE(html.find(shown), std::string::npos) << shown;

    // Below a prefix (a CGI program's name), every link of the site keeps it.
    content_.base = "/cgi-bin/search\"";
    // The base ends in a quote, which must become &quot; in the form's action, the document links
    // and the pager links, or it would close the attribute early.
    const std::string below = render();
    for (const char* link : {"action=\"/cgi-bin/search&quot;/\"", "href=\"/cgi-bin/search&quot;/doc?path=",
                             "href=\"/cgi-bin/search&quot;/?q="})
        EXPECT_NE(below.find(link), std::string::npos) << link;
}

TEST_F(WebPage, SummaryAndPagerLinks) {
    std::string html = render();
    EXPECT_NE(html.find("results 11-12 of 347"), std::string::npos);
    // The list numbering continues from the earlier pages: start 10 counts from 0, so the first
    // number is 11.
    EXPECT_NE(html.find("<ol class=\"hits\" start=\"11\">"), std::string::npos);
    EXPECT_NE(html.find("2.0 KB"), std::string::npos);
    // Two encodings are layered: the query is percent-encoded for the URL, then the ampersand
    // between parameters is written as &amp; for HTML.
    const std::string query = "/?q=%22%3E%3Cscript%3Ealert%283%29%3C%2Fscript%3E&amp;p=author";
    // The previous page would start at 10 - 10 = 0, and a start of 0 is left out of the link, so
    // the address ends after the property.
    EXPECT_NE(html.find("href=\"" + query + "\" rel=\"prev\""), std::string::npos);
    // The step is the page size of 10, not the two hits shown: 10 + 10 = 20.
    EXPECT_NE(html.find("href=\"" + query + "&amp;start=20\" rel=\"next\""), std::string::npos);

    // The first page has no previous link, the last no next one.
    answer_.start = 0;
    html = render();
    EXPECT_EQ(html.find("rel=\"prev\""), std::string::npos);
    EXPECT_NE(html.find("results 1-2 of 347"), std::string::npos);
    // 345 plus two hits reaches the total of 347, so nothing follows. The previous page starts at
    // 345 - 10 = 335.
    answer_.start = 345;
    html = render();
    EXPECT_EQ(html.find("rel=\"next\""), std::string::npos);
    EXPECT_NE(html.find("&amp;start=335\" rel=\"prev\""), std::string::npos);
}

TEST_F(WebPage, IndexLineAtTheFootOfTheEmptyForm) {
    content_.request = WebRequest();
    content_.searched = false;
    content_.answer = nullptr;
    std::string html = render();
    EXPECT_NE(html.find("<footer></footer>"), std::string::npos) << html;
    EXPECT_EQ(html.find("class=\"summary\""), std::string::npos);
    content_.indexes = answer_.indexes;
    html = render();
    EXPECT_NE(html.find("&lt;i&gt;Site&lt;/i&gt; \xc2\xb7 9 words, 347 files"), std::string::npos) << html;
}

TEST_F(WebPage, PlainSentencesInsteadOfProtocolLines) {
    SearchAnswer ended;
    ended.error_line = "err: The metaName <b> doesn't exist in  user configfile";
    ended.ending = Error::Cause::unknown_meta_name;
    ended.ending_subject = "<b>";
    const WebError error = answer_error(ended);
    content_.answer = nullptr;
    content_.error = &error;
    std::string html = render();
    EXPECT_NE(html.find("<p class=\"message\">The query searches a field &quot;&lt;b&gt;&quot;"), std::string::npos);
    EXPECT_EQ(html.find("err:"), std::string::npos);

    WebAnswer none;
    none.too_common = true;
    content_.error = nullptr;
    content_.answer = &none;
    html = render();
    EXPECT_NE(html.find("No documents match"), std::string::npos);
    EXPECT_NE(html.find("too common"), std::string::npos);
    EXPECT_EQ(html.find("<ol"), std::string::npos);
}

}  // namespace
}  // namespace fyndo

namespace fyndo {
namespace {

TEST(WebExcerpt, TextOfADocument) {
    EXPECT_EQ(document_text("<html><head><title>T</title><style>p{color:red}</style>"
                            "<script>var apple = '<b>';</script></head>"
                            "<body><!-- apple --><p>Red&nbsp;&amp; <b>ripe</b>\n\n apples</p></BODY>"),
              "Red & ripe apples");
    EXPECT_EQ(document_text("a <SCRIPT src=x>apple</SCRIPT > b"), "a b");
    EXPECT_EQ(document_text("unclosed <b tag apple"), "unclosed");
    // A title never closed: the index read the words after it (as title
    // words), so they are text; only the tag is left out.
    EXPECT_EQ(document_text("<html><title>Broken page\n<p>The walrus <b>sings</b></p>"), "Broken page The walrus sings");
    EXPECT_EQ(document_text("write <title>Name there <script>x</script>and the walrus"), "write Name there and the walrus");
}

// The text between tags is read in one pass; it reads as the steps one
// after the other would: tags made spaces, bytes made UTF-8 (stray ones as
// Latin-1), then references decoded once, then white space runs (a
// no-break space among them) made one space.
TEST(WebExcerpt, TextIsReadAsItsStepsInTurn) {
    const auto in_turn = [](std::string raw) {
        for (const char* tag : {"<b>", "</i>"})
            for (std::size_t at = raw.find(tag); at != std::string::npos; at = raw.find(tag))
                raw.replace(at, std::strlen(tag), " ");
        const std::string decoded = readable_text(raw);
        std::string text;
        bool after_space = true;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            bool space = std::string(" \t\n\r\f\v").find(decoded[i]) != std::string::npos;
            if (decoded[i] == '\xC2' && i + 1 < decoded.size() && decoded[i + 1] == '\xA0') space = ++i > 0;
            if (!space) text += decoded[i];
            if (space && !after_space) text += ' ';
            after_space = space;
        }
        if (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    const char* pieces[] = {"a", "Z", " ", "\t", "\n", "&", ";", "#", "x", "amp", "lt;", "nbsp", "#233;", "#x41",
                            "#160", "#10;", "eacute", "\xC2\xA0", "\xA0", "\xE9", "\xC3", "\xA9", "\xE2\x80\x94",
                            "\xF0\x9F", "\xED\xA0\x80", "9", "mdash", "<b>", "</i>", "plain words in a row",
                            "  two  spaces ", "\x01"};
    unsigned seed = 1;
    for (int round = 0; round < 20000; ++round) {
        std::string raw;
        const int count = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 12;
        for (int i = 0; i < count; ++i) raw += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % std::size(pieces)];
        ASSERT_EQ(document_text(raw), in_turn(raw)) << "[" << raw << "]";
    }
    // A document far longer than one window of reading, its pieces cut
    // anywhere by the windows' ends; an element longer than a window.
    std::string long_raw;
    while (long_raw.size() < 300000) long_raw += pieces[((seed = seed * 1103515245u + 12345u) >> 16) % std::size(pieces)];
    EXPECT_EQ(document_text(long_raw), in_turn(long_raw));
    EXPECT_EQ(document_text("a <script>" + std::string(150000, 'x') + "<y</script> b <!--" + std::string(70000, 'y') + "> --> c"),
              "a b c");
}

// A document read in pieces, cut anywhere (inside a tag, a comment, a
// script, a reference, a character), reads as the whole: each text begins
// with the one before, the last is document_text's; an excerpt scanned as
// its text grows is the excerpt of the whole text.
TEST(WebExcerpt, PiecesReadAsTheWhole) {
    const char* pieces[] = {"apple ", "pie", " ", "\n\n", "<b>", "</p>", "<!-- apple -->", "<script>x<y</script>",
                            "<style>b{}</style>", "<title>T</title>", "<title>", "&amp;", "&eacute;", "&#233;", "&#x41;",
                            "&nbsp;", "caf\xC3\xA9", "\xE2\x80\x94", "\xE9", "Apple. ", ", ", "<a href=\"x>y\">"};
    const Settings settings;
    const ExcerptMatcher matcher(settings, {"apple", "pie"});
    unsigned seed = 7;
    const auto random = [&seed](unsigned range) { return ((seed = seed * 1103515245u + 12345u) >> 16) % range; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const unsigned count = random(40);
        for (unsigned i = 0; i < count; ++i) bytes += pieces[random(std::size(pieces))];
        DocumentText text;
        ExcerptScan scan(matcher);
        std::string before;
        for (std::size_t cut = random(8); cut < bytes.size(); cut += 1 + random(24)) {
            text.read(std::string_view(bytes).substr(0, cut), false);
            const std::string now(text.text());
            ASSERT_EQ(now.compare(0, before.size(), before), 0) << "[" << bytes << "] cut at " << cut;
            scan.excerpt(now, false);
            before = now;
        }
        text.read(bytes, true);
        ASSERT_EQ(std::string(text.text()), document_text(bytes)) << "[" << bytes << "]";
        ASSERT_EQ(excerpt_html(scan.excerpt(text.text(), true)), excerpt_html(make_excerpt(document_text(bytes), matcher)))
            << "[" << bytes << "]";
    }
}

// The scan passes over words that begin with a byte no query word can
// begin with; it marks what matching every word of the text would.
TEST(WebExcerpt, EveryWordThatMatchesIsMarked) {
    Settings plain;
    Settings strip_x;
    strip_x.ignore_first_char = CharacterSet("('\"x");
    Settings accents;
    accents.document_encoding = DocumentEncoding::Utf8;
    accents.ignore_accents = true;
    Settings stems;
    stems.use_stemming = true;
    struct Case {
        const Settings& settings;
        StringList words;
    } cases[] = {
        {plain, {"apple", "pie*", "ab"}},
        {strip_x, {"apple", "x"}},
        {accents, {"ete", "cafe*"}},
        {stems, {"apple", "run"}},
    };
    const char* pieces[] = {"apple", "Apples", "xapple", "(apple)", "pie", "pies.", "ab", "a", "b", "x", "\xC3\xA9t\xC3\xA9",
                            "caf\xC3\xA9s", "running", "runs", "\xE2\x80\x94", " ", ", ", ". ", "-", "apple.pie", "9ab"};
    unsigned seed = 3;
    const auto random = [&seed](unsigned range) { return ((seed = seed * 1103515245u + 12345u) >> 16) % range; };
    for (const Case& c : cases) {
        const ExcerptMatcher matcher(c.settings, c.words);
        for (int round = 0; round < 2000; ++round) {
            std::string text;
            while (text.size() < 40) text += pieces[random(std::size(pieces))];
            // Every word read and matched in turn.
            std::string expected;
            std::size_t at = 0, shown = 0;
            while (at < text.size()) {
                if (!matcher.is_word_byte(static_cast<unsigned char>(text[at]))) {
                    ++at;
                    continue;
                }
                std::size_t end = at;
                while (end < text.size() && matcher.is_word_byte(static_cast<unsigned char>(text[end]))) ++end;
                std::pair<std::size_t, std::size_t> kept;
                if (matcher.match(std::string_view(text).substr(at, end - at), &kept) >= 0) {
                    expected += html_escape(text.substr(shown, at + kept.first - shown)) + "<mark>" +
                                html_escape(text.substr(at + kept.first, kept.second - kept.first)) + "</mark>";
                    shown = at + kept.second;
                }
                at = end;
            }
            if (shown == 0 && expected.empty()) continue;  // no excerpt without a match
            expected += html_escape(text.substr(shown));
            ASSERT_EQ(excerpt_html(make_excerpt(text, matcher)), expected) << "[" << text << "] " << c.words[0];
        }
    }
}

TEST(WebExcerpt, QueryWordsAreMarked) {
    EXPECT_EQ(excerpt_words("( title = apple ) and not pie* or x"), (StringList{"apple", "pie*", "x"}));
    // Phrases and NEAR rows mark their words one by one.
    EXPECT_EQ(excerpt_words("\"regular expression\" or a NEAR/3 b not c"),
              (StringList{"regular", "expression", "a", "b", "c"}));

    struct Case {
        const char* text;
        StringList words;
        const char* html;  // the excerpt as HTML; empty: none
    };
    const std::vector<Case> cases = {
        {"An Apple a day; apples are not apple-pie.", {"apple"},
         "An <mark>Apple</mark> a day; apples are not <mark>apple</mark>-pie."},
        {"pies and piety", {"pie*"}, "<mark>pies</mark> and <mark>piety</mark>"},
        {"<apple> & \"apple\"", {"apple"}, "&lt;<mark>apple</mark>&gt; &amp; &quot;<mark>apple</mark>&quot;"},
        {"pineapple only", {"apple"}, ""},
        // The mark holds the word as the indexer reads it: "timeout." is
        // "timeout" (IgnoreLastChar), a wildcard matches that too.
        {"The socket timeout. Then v3.11.", {"timeout", "v3.1*"}, "The socket <mark>timeout</mark>. Then <mark>v3.11</mark>."},
        {"pies. and pie.", {"pie*"}, "<mark>pies</mark>. and <mark>pie</mark>."},
        {"nothing here", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(excerpt_html(make_excerpt(c.text, ExcerptMatcher(Settings(), c.words))), c.html);
    }

    // The ignored bytes are those of the folded word.
    Settings ignore_s;
    ignore_s.ignore_last_char = CharacterSet("s.");
    EXPECT_EQ(excerpt_html(make_excerpt("APPLES. Pear", ExcerptMatcher(ignore_s, {"apple"}))), "<mark>APPLE</mark>S. Pear");

    // A long text: the window holds the first occurrence, cut at spaces,
    // with ellipses where text was left out.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "filler" + std::to_string(i) + " ";
    text += "target ";
    for (int i = 0; i < 100; ++i) text += "after" + std::to_string(i) + " ";
    const Excerpt excerpt = make_excerpt(text, ExcerptMatcher(Settings(), {"target"}));
    const std::string html = excerpt_html(excerpt);
    EXPECT_NE(html.find("<mark>target</mark>"), std::string::npos);
    EXPECT_EQ(html.compare(0, 3, "\xe2\x80\xa6"), 0);
    EXPECT_EQ(html.compare(html.size() - 3, 3, "\xe2\x80\xa6"), 0);
    EXPECT_LE(html.size(), EXCERPT_BYTES + 40);
    EXPECT_EQ(html.find("filler0 "), std::string::npos);

    // The passage with the most distinct words, in prose rather than in a
    // list of names; a word matches through its case.
    std::string page = "Contents socket timeout error herror gaierror";
    for (int i = 0; i < 40; ++i) page += " name" + std::to_string(i);
    page += " Only socket here. The Socket timeout is the longest wait, in seconds. Then socket again.";
    const std::string best = excerpt_html(make_excerpt(page, ExcerptMatcher(Settings(), {"socket", "timeout"})));
    EXPECT_NE(best.find("The <mark>Socket</mark> <mark>timeout</mark> is the longest wait"), std::string::npos) << best;
    EXPECT_EQ(best.find("Contents"), std::string::npos) << best;
}

}  // namespace
}  // namespace fyndo
