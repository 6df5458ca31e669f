// sources/crawler.h — the web crawler source ("HTTP-Crawler", id "http").
// From each start URL it walks a site breadth first through the spider
// script (spider.h), hands every fetched document to parse_document under its
// URL, and queues the links found on it that stay on the start URL's server
// (or an equivalent one), are not too deep, have no excluded suffix, are not
// refused by robots exclusion and were not seen before.
#pragma once

#include "support/support.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The crawler's own directives; known only while the crawler is selected.
struct CrawlerSettings {
    int max_depth = 5;                   // maxdepth: depth >= this is not fetched; 0 = no limit
    int delay = 60;                      // delay: least seconds between two runs for one server
    std::string tmp_dir = "/var/tmp";    // tmpdir: where the run's private result directory goes
    std::string spider_directory = "./"; // spiderdirectory: ends with '/' once set non-empty
    bool spider_directory_given = false; // a spiderdirectory line was read
    std::vector<StringList> equivalent_servers;  // equivalentserver groups, newest first
    int spider_time_limit = 600;         // seconds a spider-script run may take before it is killed
};

extern CrawlerSettings crawler_settings;

// Back to the defaults (tests).
void reset_crawler_settings();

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

// Same scheme and host ignoring case, or both named by one equivalentserver
// group.  False when either URL has no "://".
bool same_server(std::string_view a, std::string_view b);

// A chain of redirections is followed this many steps; the target of one
// more is skipped ("Too many redirections.").
constexpr int MAX_REDIRECTIONS = 5;

struct CrawlEntry {
    std::string url;
    int depth = 0;
    int redirections = 0;  // redirections that led here from a page or start URL
};
using CrawlQueue = std::deque<CrawlEntry>;

// Appends (url, depth) to the queue unless a filter refuses it; at verbosity 3
// each refusal prints its "Skipping" line.  The first URL of a server makes
// the server's record, which fetches its robots exclusion file.
// `redirections` is what the entry carries (see CrawlEntry).
void enqueue_url(CrawlQueue& queue, const std::string& url, int depth, const std::string& start,
                 int redirections = 0);

// True when the URL, or the same path on the same server, was seen before
// (with the "Already indexed." line at verbosity 3); otherwise records it.
bool already_seen(const std::string& url);
// Empties the seen table (tests).
void clear_seen_table();

}  // namespace fyndo
