// sources/crawler.h — the web crawler source ("HTTP-Crawler", id "http").
// From each start URL it walks a site breadth first through the spider
// script (spider.h), hands every fetched document to the run's sink under its
// URL, and queues the links found on it that stay on the start URL's server
// (or an equivalent one), are not too deep, have no excluded suffix, are not
// refused by robots exclusion and were not seen before.
#pragma once

#include "config/settings.h"
#include "indexing/document_stream.h"
#include "sources/spider.h"
#include "support/run_listener.h"
#include "support/support.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// Takes one of the crawler's directive lines (maxdepth, delay, tmpdir,
// spiderdirectory, equivalentserver) into crawler; nonzero when it was one.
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

struct CrawlEntry {
    std::string url;
    int depth = 0;
    int redirections = 0;  // redirections that led here from a page or start URL
};
using CrawlQueue = std::deque<CrawlEntry>;

// One crawl: the roots of one indexing run, crawled in turn.  It owns the
// URLs seen (across roots) and the spider side (server records, the result
// directory, removed at the end of each root and by the destructor).
class Crawl {
public:
    // Everything given must outlive the crawl.
    Crawl(const Settings& settings, const CrawlerSettings& crawler, DocumentSink& sink, RunListener& listener);

    // Crawls from the start URL.  A start URL (or where it redirects) that
    // gives no document is fatal.
    void index_root(const std::string& start);

    // Appends (url, depth) to the queue unless a filter refuses it; at
    // verbosity 3 each refusal prints its "Skipping" line.  The first URL of
    // a server makes the server's record, which fetches its robots exclusion
    // file.  `redirections` is what the entry carries (see CrawlEntry).
    void enqueue_url(CrawlQueue& queue, const std::string& url, int depth, const std::string& start,
                     int redirections = 0);

    // True when the URL, or the same path on the same server, was seen
    // before (with the "Already indexed." line at verbosity 3); otherwise
    // records it.
    bool already_seen(const std::string& url);

    Spider& spider() { return spider_; }

private:
    static constexpr std::size_t SEEN_BUCKETS = 1009;

    // Indexes the fetched document of a 200 answer and queues its links.
    void handle_document(const CrawlEntry& entry, const std::string& content_type, CrawlQueue& queue,
                         const std::string& start);
    void print_skip(const std::string& url, UrlSkip why) const;

    const Settings& settings_;
    const CrawlerSettings& crawler_;
    DocumentSink& sink_;
    RunListener& listener_;
    // Each bucket holds its URLs oldest first; lookups walk it newest first.
    std::array<std::vector<std::string>, SEEN_BUCKETS> seen_table_;
    Spider spider_;
};

}  // namespace fyndo
