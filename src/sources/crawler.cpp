// sources/crawler.cpp — the crawl queue, its filters, the seen table and the
// handling of each fetched document.
#include "sources/crawler.h"

#include "sources/data_source.h"

#include <cstdio>

namespace fyndo {

namespace {

constexpr std::string_view SCHEME_MARK = "://";

std::string_view part_text(std::string_view url, const std::optional<UrlPart>& part) {
    return part ? url.substr(part->start, part->length) : std::string_view();
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && compare_nocase(a, b) == 0;
}

// Same scheme and host, ignoring case; false when either has no "://".
bool same_scheme_and_host(std::string_view a, std::string_view b) {
    auto scheme_a = url_scheme(a), scheme_b = url_scheme(b);
    if (!scheme_a || !scheme_b) return false;
    return equal_nocase(part_text(a, scheme_a), part_text(b, scheme_b)) &&
           equal_nocase(part_text(a, url_host(a)), part_text(b, url_host(b)));
}

}  // namespace

Crawl::Crawl(const Settings& settings, const CrawlerSettings& crawler, DocumentSink& sink, RunListener& listener)
    : settings_(settings), crawler_(crawler), sink_(sink), listener_(listener), spider_(crawler, listener) {}

void Crawl::print_skip(const std::string& url, UrlSkip why) const { listener_.url_skipped(url, why); }

void Crawl::handle_document(const CrawlEntry& entry, const std::string& content_type, CrawlQueue& queue,
                            const std::string& start) {
    std::string contents = spider_.contents_file_path();
    std::string title = content_type == "text/html" ? html_file_title(contents, entry.url)
                                                    : base_name(entry.url);
    DocumentStream stream;
    if (stream.open(contents)) {
        bool no_contents = content_type.compare(0, 5, "text/") != 0;
        int words = sink_.add_document(stream, entry.url, title, no_contents);
        listener_.document_read(stream.size());
        stream.close();
        listener_.page_indexed(entry.url, words);
    }
    // The links are read whole before any is queued: queueing the first URL
    // of a new server fetches its robots file into the same result files.
    std::vector<std::string> links;
    if (std::FILE* file = std::fopen(spider_.links_file_path().c_str(), "r")) {
        std::string line;
        while (read_result_line(file, line)) links.push_back(line);
        std::fclose(file);
    }
    for (const std::string& link : links) enqueue_url(queue, link, entry.depth + 1, start);
}

std::optional<UrlPart> url_scheme(std::string_view url) {
    std::size_t mark = url.find(SCHEME_MARK);
    if (mark == std::string_view::npos) return std::nullopt;
    return UrlPart{0, mark};
}

std::optional<UrlPart> url_host(std::string_view url) {
    std::size_t mark = url.find(SCHEME_MARK);
    if (mark == std::string_view::npos) return std::nullopt;
    std::size_t start = mark + SCHEME_MARK.size();
    std::size_t slash = url.find('/', start);
    if (slash == std::string_view::npos) slash = url.size();
    return UrlPart{start, slash - start};
}

std::optional<UrlPart> url_path(std::string_view url) {
    auto host = url_host(url);
    if (!host) return std::nullopt;
    std::size_t start = host->start + host->length;
    return UrlPart{start, url.size() - start};
}

std::string_view url_path_text(std::string_view url) { return part_text(url, url_path(url)); }

bool same_server(std::string_view a, std::string_view b, const std::vector<StringList>& equivalent_servers) {
    if (!url_scheme(a) || !url_scheme(b)) return false;
    if (same_scheme_and_host(a, b)) return true;
    for (const StringList& group : equivalent_servers) {
        bool holds_a = false, holds_b = false;
        for (const std::string& member : group) {
            holds_a = holds_a || same_scheme_and_host(member, a);
            holds_b = holds_b || same_scheme_and_host(member, b);
        }
        if (holds_a && holds_b) return true;
    }
    return false;
}

bool Crawl::already_seen(const std::string& url) {
    std::string_view path = url_path_text(url);
    std::vector<std::string>& bucket = seen_table_[string_hash_1009(path)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        if (*it == url || (same_server(url, *it, crawler_.equivalent_servers) && url_path_text(*it) == path)) {
            print_skip(url, UrlSkip::already_indexed);
            return true;
        }
    }
    bucket.push_back(url);
    return false;
}

void Crawl::enqueue_url(CrawlQueue& queue, const std::string& url, int depth, const std::string& start,
                        int redirections) {
    if (!same_server(url, start, crawler_.equivalent_servers)) return print_skip(url, UrlSkip::wrong_server);
    if (crawler_.max_depth != 0 && depth >= crawler_.max_depth) return print_skip(url, UrlSkip::too_deep);
    if (!settings_.no_contents_suffixes.empty() && suffix_listed(url, settings_.no_contents_suffixes))
        return print_skip(url, UrlSkip::wrong_suffix);
    if (spider_.url_disallowed(url)) return print_skip(url, UrlSkip::disallowed);
    if (already_seen(url)) return;
    queue.push_back(CrawlEntry{url, depth, redirections});
}

void Crawl::index_root(const std::string& start) {
    CrawlQueue queue;
    enqueue_url(queue, start, 0, start);
    while (!queue.empty()) {
        CrawlEntry entry = std::move(queue.front());
        queue.pop_front();
        listener_.url_begins(entry.url, entry.depth);
        std::string second_line;
        ServerRecord* server = spider_.server_for(entry.url);
        listener_.url_fetching(entry.url);
        if (server) listener_.wait_for_server(server->root, spider_.next_fetch_time(*server));
        int status = spider_.fetch_url(second_line, server, entry.url);
        if (status == 200) {
            handle_document(entry, second_line, queue, start);
        } else if (status >= 300 && status <= 399) {
            if (entry.redirections < MAX_REDIRECTIONS)
                enqueue_url(queue, second_line, entry.depth, start, entry.redirections + 1);
            else
                print_skip(second_line, UrlSkip::too_many_redirections);
        } else if (entry.depth == 0) {
            // The start URL (or where it redirects) gave nothing: an index
            // written now would silently lose the whole site.
            fatal_error("Couldn't fetch the start URL \"" + entry.url + "\" (" + spider_.fetch_failure_reason(status) + ").");
        }
        spider_.remove_result_files();
    }
    spider_.end_run();
}

void http_index_roots(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                      DocumentSink& sink, RunListener& listener) {
    Crawl crawl(settings, source_settings.crawler, sink, listener);
    for (const std::string& root : roots) crawl.index_root(root);
}

int http_handle_config_line(CrawlerSettings& crawler, const std::string& line) {
    const struct {
        const char* name;
        int* setting;
    } numbers[] = {{"maxdepth", &crawler.max_depth}, {"delay", &crawler.delay}};
    for (const auto& number : numbers) {
        if (auto value = directive_value(line, number.name)) {
            *number.setting = leading_number(*value);
            return 1;
        }
    }
    if (auto value = directive_value(line, "tmpdir")) {
        crawler.tmp_dir = *value;
        return 1;
    }
    if (auto value = directive_value(line, "spiderdirectory")) {
        crawler.spider_directory = *value;
        if (!value->empty() && value->back() != '/') crawler.spider_directory.push_back('/');
        crawler.spider_directory_given = true;
        return 1;
    }
    constexpr std::string_view EQUIVALENT = "equivalentserver";
    std::string_view text = until_zero(line);
    if (text.size() >= EQUIVALENT.size() && equal_nocase(text.substr(0, EQUIVALENT.size()), EQUIVALENT)) {
        crawler.equivalent_servers.insert(crawler.equivalent_servers.begin(),
                                                   value_tokens(text, EQUIVALENT.size()));
        return 1;
    }
    return 0;
}

}  // namespace fyndo
