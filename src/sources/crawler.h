// sources/crawler.h — the web crawler source ("HTTP-Crawler", id "http").
// From each start URL it walks a site breadth first through the spider
// (spider.h), hands every fetched document to the run's sink under its URL,
// and queues the links found on it that stay on the start URL's server (or
// an equivalent one), are not too deep, have no excluded suffix, are not
// refused by robots exclusion and were not seen before.  URLs are tested,
// remembered and stored in their normal form (url_normal.h).
//
// Pages are fetched ahead of their turn when the spider speaks the line
// protocol: the next pages of the queue while a page is read, and the pages
// of a later start URL whose server has nothing to do with the servers
// crawled before it.  What is said and indexed still comes in the order of a
// crawl that fetches one URL at a time: a later start URL's messages and
// documents are held back (its pages in a file that is gone when the crawl
// ends) until the crawls before it are over.
#pragma once

#include "config/settings.h"
#include "indexing/document_stream.h"
#include "sources/spider.h"
#include "support/run_listener.h"
#include "support/support.h"

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// Takes one of the crawler's directive lines (maxdepth, delay, tmpdir,
// spiderdirectory, spidertimelimit, maxpagesize, equivalentserver) into
// crawler; nonzero when it was one.
int http_handle_config_line(CrawlerSettings& crawler, const std::string& line);

// A part of a URL: its start and length within the URL text.
struct UrlPart {
    std::size_t start = 0;
    std::size_t length = 0;
};

// scheme: before the first "://"; host: after it up to the next '/' (may be
// empty); path: from that '/' to the end, query and fragment included (empty
// without a '/').  A URL without "://" has no parts.
std::optional<UrlPart> url_scheme(std::string_view url);
std::optional<UrlPart> url_host(std::string_view url);
std::optional<UrlPart> url_path(std::string_view url);
// The path part as text; empty for a URL without "://" or without a path.
std::string_view url_path_text(std::string_view url);

// Same scheme and host ignoring case, or both named by one of the
// equivalentserver groups.  False when either URL has no "://".
bool same_server(std::string_view a, std::string_view b, const std::vector<StringList>& equivalent_servers);

// A chain of redirections is followed this many steps; the target of one
// more is skipped ("Too many redirections.").
constexpr int MAX_REDIRECTIONS = 5;

// What a crawl keeps of a page for a later update (the document's note in
// the update record): the validators its server gave and its links, so
// that a page the server then answers unchanged (304) is kept unread and
// its links followed as before.
struct PageNote {
    PageValidators validators;
    // When the page was fetched (an HTTP date), asked as If-Modified-Since
    // when the server gave no validator.
    std::string fetched;
    std::vector<std::string> links;

    std::string text() const;
    static std::string text(const PageValidators& validators, const std::string& fetched,
                            const std::vector<std::string>& links);
    // False when the text is no note of this form.
    static bool parse(std::string_view text, PageNote& note);
};

// The time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string http_date(long long seconds);

struct CrawlEntry {
    std::string url;  // in normal form
    int depth = 0;
    int redirections = 0;  // redirections that led here from a page or start URL
    std::shared_ptr<Fetch> fetch;  // made when the page is first looked at for fetching
    // In an update, the page's note in the record it starts from.
    std::shared_ptr<const PageNote> recorded;
};
using CrawlQueue = std::deque<CrawlEntry>;

// One crawl: the roots of one indexing run, crawled in turn.  It owns the
// URLs seen (across roots) and the spider side (server records, spiders,
// the result directory, removed at the end of each root and by the
// destructor).
class Crawl {
public:
    // Everything given must outlive the crawl.
    Crawl(const Settings& settings, const CrawlerSettings& crawler, DocumentSink& sink, RunListener& listener);
    ~Crawl();
    Crawl(const Crawl&) = delete;
    Crawl& operator=(const Crawl&) = delete;

    // Crawls from each start URL in turn, as index_root would one after the
    // other, fetching side by side what may be.
    void index_roots(const StringList& starts);
    // Crawls from the start URL.  A start URL (or where it redirects) that
    // gives no document is fatal.
    void index_root(const std::string& start);

    // Appends (url, depth), in normal form, to the queue unless a filter
    // refuses it; at verbosity 3 each refusal prints its "Skipping" line
    // with the URL as given.  The first URL of a server makes the server's
    // record, which fetches its robots exclusion file.  `redirections` is
    // what the entry carries (see CrawlEntry).  `start` is in normal form.
    void enqueue_url(CrawlQueue& queue, const std::string& url, int depth, const std::string& start,
                     int redirections = 0);

    // True when the URL, or the same path on the same server, was seen
    // before (with the "Already indexed." line at verbosity 3, showing
    // `shown`, or the URL when empty); otherwise records it.
    bool already_seen(std::string_view url, const std::string& shown = std::string());

    Spider& spider() { return spider_; }

private:
    struct RootCrawl;
    struct Event;
    class HeldPages;
    class Speaking;

    // Whether the crawl of `later` cannot meet anything of the crawl of
    // `earlier`: no URL that either may fetch is the same server as one the
    // other may.
    bool independent(const RootCrawl& earlier, const RootCrawl& later) const;
    // Starts the crawls that may start now: the first one not done, and
    // after it those that are independent of every crawl before them not
    // done yet, as long as spiders are free for them.
    void start_roots(std::size_t current);
    void start_root(RootCrawl& root);
    // Starts the fetches that may start, the current crawl's first.
    void start_fetches(std::size_t current);
    // Handles the fetched pages at the heads of the queues; gives whether
    // there was one.
    bool handle_fetched(std::size_t current);
    void handle_entry(RootCrawl& root, CrawlEntry& entry);
    // Indexes the fetched document of a 200 answer and queues its links.
    void handle_document(RootCrawl& root, CrawlEntry& entry);
    // What a crawl says or does: at once for the current crawl, held for
    // a later one until its turn.
    void emit(RootCrawl& root, Event event);
    void run(Event& event);
    void say_skip(const std::string& url, UrlSkip why);
    void warn(std::string text);
    void say(Event event);
    // Waits for the next thing to happen: a fetch done, or a server's delay
    // over.
    void wait_for_fetches(std::size_t current);

    const Settings& settings_;
    // The crawler settings with the equivalentserver groups in normal form.
    CrawlerSettings crawler_;
    DocumentSink& sink_;
    RunListener& listener_;
    // Each bucket holds its URLs oldest first; lookups walk it newest first.
    static constexpr std::size_t SEEN_BUCKETS = 1009;
    struct SeenUrl {
        std::string url;
        std::size_t path_at;  // where its path part begins
    };
    std::array<std::vector<SeenUrl>, SEEN_BUCKETS> seen_table_;
    Spider spider_;
    std::vector<std::unique_ptr<RootCrawl>> roots_;
    // The root whose enqueue_url calls run now (its "Skipping" lines are its).
    RootCrawl* speaking_ = nullptr;
    std::unique_ptr<HeldPages> held_pages_;
};

}  // namespace fyndo
