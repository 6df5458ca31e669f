// sources/crawler.cpp — the crawl queues, their filters, the seen table, the
// handling of each fetched document, and the order in which fetches start
// and pages are handled.
#include "sources/crawler.h"

#include "sources/data_source.h"
#include "sources/url_normal.h"
#include "support/ordered_work.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace fyndo {

namespace {

// Crawls a list of start URLs and hands their pages to a sink in list order, though fetches may
// run ahead. Each start URL has a queue: fetched pages leave at its front, and their links join
// its end after passing the filters and a seen table that the crawls share. What a crawl says or
// does is an event, run at once in its turn and held until then otherwise. One loop starts crawls
// and fetches, handles finished pages and waits when there are none. Helpers split URLs, store
// page notes and read configuration lines.
constexpr std::string_view SCHEME_MARK = "://";
// Pages fetched ahead of their turn that a crawl may hold in memory, and
// how far down its queue it looks for pages to fetch.
constexpr int FETCHED_AHEAD = 8;
constexpr int LOOK_AHEAD = 64;
// Spiders side by side at most, whatever -j says.
constexpr int MOST_SPIDERS = 16;

std::string_view part_text(std::string_view url, const std::optional<UrlPart>& part) {
    return part ? url.substr(part->start, part->length) : std::string_view();
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a == b || compare_nocase(a, b) == 0);
}

// "scheme://host" of a URL, and where its "://" is; none without one.
struct ServerPart {
    std::string_view text;
    std::size_t mark = 0;
};
std::optional<ServerPart> server_part(std::string_view url) {
    std::size_t mark = url.find(SCHEME_MARK);
    if (mark == std::string_view::npos) return std::nullopt;
    std::size_t slash = url.find('/', mark + SCHEME_MARK.size());
    return ServerPart{url.substr(0, slash == std::string_view::npos ? url.size() : slash), mark};
}

// Same scheme and host, ignoring case; false when either has no "://".
// (Schemes of one length and hosts of one length: the two parts are of
// one length with "://" at one place.)
bool same_scheme_and_host(std::string_view a, std::string_view b) {
    auto server_a = server_part(a), server_b = server_part(b);
    if (!server_a || !server_b) return false;
    return server_a->mark == server_b->mark && equal_nocase(server_a->text, server_b->text);
}

// scheme://host/ of a URL with "://".
std::string server_root(std::string_view url) {
    // The result of url_host is used unchecked, so a caller must first know that the URL holds
    // "://"; index_roots tests url_scheme before each call.
    auto host = url_host(url);
    return std::string(url.substr(0, host->start + host->length)) + "/";
}

// A number of bytes, with K, M or G (any case) for KiB, MiB or GiB after
// it; none when the text is no such size, or 0, or beyond 1 TiB.
std::optional<long long> byte_size(std::string_view text) {
    // "10M" reads 10, then shifts it by 20 bits to 10485760. "10MB" is refused, since only white
    // space may follow the letter.
    std::size_t i = 0;
    long long value = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > (1LL << 40)) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    if (i < text.size()) {
        int shift = 0;
        switch (fold_lower(static_cast<unsigned char>(text[i]))) {
            case 'k': shift = 10; break;
            case 'm': shift = 20; break;
            case 'g': shift = 30; break;
            default: return std::nullopt;
        }
        ++i;
        value <<= shift;
    }
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    if (i != text.size() || value < 1 || value > (1LL << 40)) return std::nullopt;
    return value;
}

CrawlerSettings normal_settings(const CrawlerSettings& given, const Settings& settings) {
    CrawlerSettings crawler = given;
    // Group members are normalized once here, because same_server later compares them with
    // normalized URLs without changing them.
    for (StringList& group : crawler.equivalent_servers)
        for (std::string& member : group) member = normalize_url(member);
    // A thread setting of 0 or less means one spider per available processor. The clamp then
    // applies to either source: 32 threads give 16 spiders, and there is at least one.
    int threads = settings.indexing_threads > 0 ? settings.indexing_threads : available_processors();
    crawler.spiders = std::clamp(threads, 1, MOST_SPIDERS);
    return crawler;
}

}  // namespace

// Makes a crawl the one whose words are said (or held) while it lives.
class Crawl::Speaking {
public:
    // Holds a reference to the crawl's own pointer, so that the destructor can put back whoever
    // spoke before, also when a scope is left early or nested in another. A copy would restore the
    // pointer a second time, hence no copying.
    Speaking(RootCrawl*& speaking, RootCrawl& root) : speaking_(speaking), before_(speaking) { speaking_ = &root; }
    ~Speaking() { speaking_ = before_; }
    Speaking(const Speaking&) = delete;
    Speaking& operator=(const Speaking&) = delete;

private:
    RootCrawl*& speaking_;
    RootCrawl* before_;
};

namespace {

// The note's text of a page as fetched now: the validators of its answer
// (those of the record when a 304 gave none), the time, its links.
std::string page_note_text(const CrawlEntry& entry, const std::vector<std::string>& links) {
    const Fetch& fetch = *entry.fetch;
    // Points at the validators to store instead of copying them. The record's are taken only when
    // the answer gave neither an ETag nor a modification time; one of the two is enough to use the
    // answer's own. A page with no start time gets an empty time line, which PageNote::parse
    // accepts.
    const PageValidators* validators = &fetch.answer.validators;
    if (entry.recorded && validators->etag.empty() && validators->last_modified.empty())
        validators = &entry.recorded->validators;
    return PageNote::text(*validators, fetch.started_at > 0 ? http_date(fetch.started_at) : std::string(), links);
}

}  // namespace

// Something a crawl says or does, in its turn.
struct Crawl::Event {
    enum class Kind { begins, skipped, warn, document, kept, fatal } kind = Kind::begins;
    std::string text;  // warn, fatal: the message
    // begins, skipped, document: the URL; begins: its depth; skipped: why.
    std::string url;
    int depth = 0;
    UrlSkip why = UrlSkip::already_indexed;
    // A document: its title, bytes (or where they are held) and size.
    std::string title, body;
    bool no_contents = false;
    long size = 0;
    long long held_at = -1;  // where its bytes are held, -1 when in `body`
    std::size_t held_length = 0;
    // A document, or a page kept from the record: its note for the new
    // record.
    std::string note;
};

// The crawl of one start URL.
struct Crawl::RootCrawl {
    std::string start;         // as given
    std::string start_normal;  // in normal form
    CrawlQueue queue;
    enum class Stage { waiting, running, done } stage = Stage::waiting;
    // Set by index_roots for one crawl after another in list order. It decides in emit, warn and
    // say_skip whether something happens now or goes to `held`.
    bool current = false;      // its turn: what it says and does happens at once
    std::vector<Event> held;   // said or done in its turn
    // scheme://host/ of every server its pages may be on.
    StringList servers;
};

// The pages of crawls that are not yet in their turn, in one file that no
// name leads to, so that it goes with the process.
class Crawl::HeldPages {
public:
    explicit HeldPages(const std::string& directory) {
        std::string pattern = directory + "/fyndo-held-XXXXXX";
        // mkstemp writes the chosen name into its argument, so it needs a writable buffer with its
        // own terminating zero. The name is removed as soon as the file is open; the descriptor
        // alone keeps the file alive until it is closed.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0)
            fatal_error("Couldn't make a file in \"" + directory + "\" (" + std::strerror(errno) + ").");
        ::unlink(name.data());
    }
    ~HeldPages() { ::close(fd_); }
    HeldPages(const HeldPages&) = delete;
    HeldPages& operator=(const HeldPages&) = delete;

    // Appends the bytes and returns their offset, which together with the length is all that take
    // needs. One pwrite may store only part, so the loop goes on from `done`; a call broken off by
    // a signal is repeated. An empty page counts as held too, so it needs its take like the
    // others.
    long long put(const std::string& bytes) {
        long long at = end_;
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(end_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fatal_error(std::string("Couldn't hold a fetched page (") + std::strerror(errno) + ").");
            done += static_cast<std::size_t>(n);
        }
        end_ += static_cast<long long>(bytes.size());
        ++held_;
        return at;
    }
    // Each put must be matched by exactly one take, because `held_` counts the pages still in the
    // file. Reading nothing before `length` bytes have come means the file is shorter than it
    // should be, and ends the run.
    std::string take(long long at, std::size_t length) {
        std::string bytes(length, '\0');
        for (std::size_t done = 0; done < length;) {
            ssize_t n = ::pread(fd_, &bytes[done], length - done, static_cast<off_t>(at + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fatal_error(std::string("Couldn't read a held page back (") + std::strerror(errno) + ").");
            done += static_cast<std::size_t>(n);
        }
        if (--held_ == 0) {
            // Nothing held any more: the file starts again empty.
            if (::ftruncate(fd_, 0) == 0) end_ = 0;
        }
        return bytes;
    }

private:
    int fd_ = -1;
    long long end_ = 0;
    long held_ = 0;
};

// The spider is built from the member `crawler_`, which normal_settings has prepared, and not from
// the settings passed in. It must therefore be initialized after `crawler_`.
Crawl::Crawl(const Settings& settings, const CrawlerSettings& crawler, DocumentSink& sink, RunListener& listener)
    : settings_(settings), crawler_(normal_settings(crawler, settings)), sink_(sink), listener_(listener),
      spider_(crawler_) {}

// Defined here rather than in the class because destroying the owned crawls and the held pages
// needs their complete types, which only this source file defines.
Crawl::~Crawl() = default;

void Crawl::say(Event event) {
    // With a crawl speaking, emit decides between now and later; with none, there is no turn to
    // wait for and the event runs directly.
    if (speaking_) return emit(*speaking_, std::move(event));
    run(event);
}

void Crawl::warn(std::string text) {
    // The direct call avoids building an event when nothing has to be held. Otherwise the warning
    // joins the crawl's other events and so keeps its place among them.
    if (!speaking_ || speaking_->current) return listener_.warning(text, false);
    Event event;
    event.kind = Event::Kind::warn;
    event.text = std::move(text);
    say(std::move(event));
}

void Crawl::say_skip(const std::string& url, UrlSkip why) {
    if (!speaking_ || speaking_->current) return listener_.url_skipped(url, why);
    // Held for a later turn only when it will be said: "Skipping" lines
    // are for verbosity 3.
    if (settings_.verbosity != 3) return;
    Event event;
    event.kind = Event::Kind::skipped;
    event.url = url;
    event.why = why;
    say(std::move(event));
}

void Crawl::emit(RootCrawl& root, Event event) {
    if (root.current) return run(event);
    if (event.kind == Event::Kind::document) {
        // The file is made when the first page has to be held, so a run whose crawls never get
        // ahead of their turn makes none. Only the body goes to disk; the URL, title and note stay
        // in memory with the event.
        if (!held_pages_) held_pages_ = std::make_unique<HeldPages>(crawler_.tmp_dir);
        event.held_at = held_pages_->put(event.body);
        event.held_length = event.body.size();
        event.body = std::string();
    }
    root.held.push_back(std::move(event));
}

// Carries out one event, whether fresh or held. The body and the note are moved out of it, so an
// event can be run only once.
void Crawl::run(Event& event) {
    switch (event.kind) {
        case Event::Kind::begins:
            listener_.url_begins(event.url, event.depth);
            break;
        case Event::Kind::skipped:
            listener_.url_skipped(event.url, event.why);
            break;
        case Event::Kind::warn:
            listener_.warning(event.text, false);
            break;
        case Event::Kind::fatal:
            fatal_error(event.text);
        case Event::Kind::document: {
            // An offset of 0 is a real place in the file, which is why -1 marks a body still in
            // memory. Taking the page back also lowers the count that lets the file be emptied.
            if (event.held_at >= 0)
                event.body = held_pages_->take(event.held_at, event.held_length);
            listener_.url_fetching(event.url);
            DocumentStream stream;
            stream.open_output(std::move(event.body), event.size);
            int words = sink_.add_document(stream, event.url, event.title, event.no_contents);
            // The note goes with the document just added, so nothing may be added between the two
            // calls.
            if (sink_.keeps_notes()) sink_.note_document(std::move(event.note));
            listener_.document_read(stream.size());
            stream.close();
            listener_.page_indexed(event.url, words);
            break;
        }
        case Event::Kind::kept: {
            listener_.url_fetching(event.url);
            int words = sink_.keep_recorded(event.url, std::move(event.note));
            // A negative count from the sink means that no page is reported as indexed.
            if (words >= 0) listener_.page_indexed(event.url, words);
            break;
        }
    }
}

void Crawl::handle_document(RootCrawl& root, CrawlEntry& entry) {
    PageAnswer& answer = entry.fetch->answer;
    const std::string& content_type = answer.second_line;
    if (answer.has_contents) {
        Event document;
        document.kind = Event::Kind::document;
        document.url = entry.url;
        // The title is read from the body and the size and warning below use its length, so all of
        // them must come before the body is moved into the event.
        document.title = content_type == "text/html" ? html_text_title(answer.body, entry.url) : base_name(entry.url);
        document.no_contents = content_type.compare(0, 5, "text/") != 0;
        // A cut page is still given its full size when that is known: of a page of 5000000 bytes
        // cut to 1000000, the document's size is 5000000 while the body holds the first 1000000.
        // With the full size unknown (negative) the length of the body stands.
        document.size = static_cast<long>(answer.cut && answer.full_size >= 0 ? answer.full_size : answer.body.size());
        if (answer.cut)
            warn("only the first " + std::to_string(answer.body.size()) + " bytes of " + entry.url +
                 (answer.full_size >= 0 ? " (of " + std::to_string(answer.full_size) + ")" : std::string()) +
                 " are indexed (maxpagesize).");
        document.body = std::move(answer.body);
        if (sink_.keeps_notes()) document.note = page_note_text(entry, answer.links);
        emit(root, std::move(document));
    }
    // Links are followed for answers without contents too. They are one level deeper than their
    // page, but their server is checked against the start URL, not against the page that links to
    // them.
    for (const std::string& link : answer.links) enqueue_url(root.queue, link, entry.depth + 1, root.start_normal);
}

namespace {

constexpr std::string_view NOTE_KIND = "crawled page 1";

}  // namespace

std::string PageNote::text() const { return text(validators, fetched, links); }

std::string PageNote::text(const PageValidators& validators, const std::string& fetched,
                           const std::vector<std::string>& links) {
    // The 3 counts the line breaks before the two validators and the time; each link adds its own.
    // The text is thus sized exactly and needs one allocation.
    std::size_t size = NOTE_KIND.size() + validators.etag.size() + validators.last_modified.size() + fetched.size() + 3;
    for (const std::string& link : links) size += link.size() + 1;
    std::string text;
    text.reserve(size);
    text.append(NOTE_KIND);
    // Empty values still get their line, since parse tells the first four lines apart by position
    // alone. No line break ends the text: parse would read one as a further, empty link. A value
    // must not contain a line break, or it would be read back as two lines.
    for (const std::string* line : {&validators.etag, &validators.last_modified, &fetched}) {
        text.push_back('\n');
        text.append(*line);
    }
    for (const std::string& link : links) {
        text.push_back('\n');
        text.append(link);
    }
    return text;
}

bool PageNote::parse(std::string_view text, PageNote& note) {
    // Clears what the note held before, so its earlier links are not mixed with the new ones.
    // After a false return the note may be partly filled and should not be used.
    note = PageNote{};
    std::size_t at = 0, line = 0;
    for (bool more = true; more; ++line) {
        std::size_t end = text.find('\n', at);
        more = end != std::string_view::npos;
        std::string_view part = text.substr(at, more ? end - at : std::string_view::npos);
        // On the last line `end` is npos and this wraps to 0, which does no harm because `more` is
        // already false and the loop ends.
        at = end + 1;
        switch (line) {
            case 0: if (part != NOTE_KIND) return false; break;
            case 1: note.validators.etag = std::string(part); break;
            case 2: note.validators.last_modified = std::string(part); break;
            case 3: note.fetched = std::string(part); break;
            default: note.links.emplace_back(part);
        }
    }
    // `line` now counts the lines read. The kind, two validators and the time make 4, so a note
    // without links passes and one cut off after the validators, with 3, fails.
    return line >= 4;
}

std::string http_date(long long seconds) {
    // Day and month names are spelled out because an HTTP date is in English whatever the locale,
    // which strftime would follow. 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". A time that gmtime_r
    // can't convert gives an empty text.
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!::gmtime_r(&time, &parts)) return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[parts.tm_wday], parts.tm_mday,
                  MONTHS[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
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
    if (same_scheme_and_host(a, b)) return true;
    if (equivalent_servers.empty() || !url_scheme(a) || !url_scheme(b)) return false;
    // One group has to hold both servers. With the groups {a, b} and {b, c}, a and c stay
    // different servers, because groups are not chained through b.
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

// Tests and records in one step: a URL not met before is entered as seen, so a caller must be
// ready to queue it. Buckets go by path alone, since a page reached through an equivalent server
// has another host but the same path.
bool Crawl::already_seen(std::string_view url, const std::string& shown) {
    std::string_view path = url_path_text(url);
    std::vector<SeenUrl>& bucket = seen_table_[string_hash_1009(path)];
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        std::string_view seen_path = std::string_view(it->url).substr(it->path_at);
        // The comparison of whole URLs is needed for those without "://", for which same_server is
        // false even when they are identical. Paths are compared exactly, while scheme and host
        // ignore case.
        if (it->url == url || (seen_path == path && same_server(url, it->url, crawler_.equivalent_servers))) {
            say_skip(shown.empty() ? std::string(url) : shown, UrlSkip::already_indexed);
            return true;
        }
    }
    bucket.push_back(SeenUrl{std::string(url), url.size() - path.size()});
    return false;
}

void Crawl::enqueue_url(CrawlQueue& queue, const std::string& url, int depth, const std::string& start,
                        int redirections) {
    // Most links are in normal form already: no copy is made of those.
    std::string made;
    // `normal` looks into either `url` or `made`, so both must outlive it; the queue entry and the
    // seen table take copies of their own.
    std::string_view normal = url;
    if (!url_is_normal(url)) {
        made = normalize_url_fully(url);
        normal = made;
    }
    if (!same_server(normal, start, crawler_.equivalent_servers)) return say_skip(url, UrlSkip::wrong_server);
    // With a maximum of 3, depths 0, 1 and 2 are crawled. 0 sets no limit.
    if (crawler_.max_depth != 0 && depth >= crawler_.max_depth) return say_skip(url, UrlSkip::too_deep);
    if (!settings_.no_contents_suffixes.empty() && suffix_listed(normal, settings_.no_contents_suffixes))
        return say_skip(url, UrlSkip::wrong_suffix);
    std::vector<std::string> warnings;
    bool disallowed = spider_.url_disallowed(normal, &warnings);
    for (std::string& warning : warnings) warn(std::move(warning));
    if (disallowed) return say_skip(url, UrlSkip::disallowed);
    // This must stay the last filter, because it enters the URL in the seen table. Placed earlier,
    // it would record URLs that are then refused, and a later crawl allowed to take them would
    // skip them as already indexed.
    if (already_seen(normal, url)) return;
    queue.push_back(CrawlEntry{std::string(normal), depth, redirections, nullptr, nullptr});
}

void Crawl::handle_entry(RootCrawl& root, CrawlEntry& entry) {
    // From here on, warnings and skips, also those from enqueue_url, are credited to this crawl
    // and held if it is not its turn.
    Speaking speaking(speaking_, root);
    if (root.current) {
        listener_.url_begins(entry.url, entry.depth);
    } else if (settings_.verbosity >= 2) {  // held only when it will be said
        Event begins;
        begins.kind = Event::Kind::begins;
        begins.url = entry.url;
        begins.depth = entry.depth;
        emit(root, std::move(begins));
    }
    Fetch& fetch = *entry.fetch;
    for (std::string& warning : fetch.warnings) warn(std::move(warning));
    // The second line of an answer depends on the status: the content type for 200, the target for
    // a redirection.
    const int status = fetch.answer.status;
    const std::string& second_line = fetch.answer.second_line;
    if (status == 200) {
        handle_document(root, entry);
    } else if (status == 304 && entry.recorded) {
        // Unchanged since the run the record is of: kept unread, its links
        // followed as then.
        Event kept;
        kept.kind = Event::Kind::kept;
        kept.url = entry.url;
        kept.note = page_note_text(entry, entry.recorded->links);
        emit(root, std::move(kept));
        for (const std::string& link : entry.recorded->links)
            enqueue_url(root.queue, link, entry.depth + 1, root.start_normal);
    } else if (status >= 300 && status <= 399) {
        // A redirection keeps the depth and raises only its own count. The target of a redirected
        // start URL is therefore still at depth 0, and its failure ends the run like that of the
        // start URL itself. At greater depths a failed page is passed over.
        if (entry.redirections < MAX_REDIRECTIONS)
            enqueue_url(root.queue, second_line, entry.depth, root.start_normal, entry.redirections + 1);
        else
            say_skip(second_line, UrlSkip::too_many_redirections);
    } else if (entry.depth == 0) {
        // The start URL (or where it redirects) gave nothing: an index
        // written now would silently lose the whole site.
        std::string reason = !fetch.failure.empty()  ? fetch.failure
                             : status == 599          ? "no answer from the server, status 599"
                                                      : "status " + std::to_string(status);
        Event event;
        event.kind = Event::Kind::fatal;
        event.text = "Couldn't fetch the start URL \"" + entry.url + "\" (" + reason + ").";
        // The message is built first, then the crawl is closed, then the event is emitted. For a
        // crawl that is not in its turn the failure is only held, so the crawls before it still
        // finish, and this one must not go on fetching meanwhile.
        root.queue.clear();
        root.stage = RootCrawl::Stage::done;
        emit(root, std::move(event));
    }
}

// Crawls that could reach the same page must not run side by side: they share the seen table, and
// the speed of the network would decide which of them gets the page. A start URL without "://" has
// no servers and is independent of every other.
bool Crawl::independent(const RootCrawl& earlier, const RootCrawl& later) const {
    for (const std::string& a : earlier.servers)
        for (const std::string& b : later.servers)
            if (same_server(a, b, crawler_.equivalent_servers)) return false;
    return true;
}

void Crawl::start_root(RootCrawl& root) {
    root.stage = RootCrawl::Stage::running;
    Speaking speaking(speaking_, root);
    enqueue_url(root.queue, root.start, 0, root.start_normal);
    // The filters may refuse the start URL itself, for instance when an earlier crawl has indexed
    // it. The crawl is then done without a fetch, which keeps a running crawl's queue from ever
    // being empty in index_roots.
    if (root.queue.empty()) root.stage = RootCrawl::Stage::done;
}

void Crawl::start_roots(std::size_t current) {
    if (roots_[current]->stage == RootCrawl::Stage::waiting) start_root(*roots_[current]);
    // Crawls run side by side only with the line protocol; otherwise the current one runs alone.
    if (!spider_.line_protocol()) return;
    int running = 0;
    for (std::size_t i = current; i < roots_.size(); ++i) {
        RootCrawl& root = *roots_[i];
        if (root.stage == RootCrawl::Stage::running) ++running;
        if (root.stage != RootCrawl::Stage::waiting) continue;
        if (running >= crawler_.spiders) return;
        bool free = true;
        // Waiting crawls count as well as running ones. If A runs, B shares A's server and C
        // shares only B's, then C waits too, as it would otherwise take pages that B should get
        // first. If C shares neither, it may start before B.
        for (std::size_t j = current; j < i && free; ++j)
            free = roots_[j]->stage == RootCrawl::Stage::done || independent(*roots_[j], root);
        if (!free) continue;
        start_root(root);
        if (root.stage == RootCrawl::Stage::running) ++running;
    }
}

void Crawl::start_fetches(std::size_t current) {
    const bool ahead = spider_.line_protocol();
    for (std::size_t i = current; i < roots_.size(); ++i) {
        RootCrawl& root = *roots_[i];
        if (root.stage != RootCrawl::Stage::running) continue;
        int fetched = 0, looked = 0;
        for (CrawlEntry& entry : root.queue) {
            // Counts entries in every state, so at most the first 64 of each queue are considered
            // for fetching.
            if (++looked > LOOK_AHEAD) break;
            if (!entry.fetch) {
                entry.fetch = std::make_shared<Fetch>();
                entry.fetch->url = entry.url;
                entry.fetch->record = spider_.server_for(entry.url);
                // In an update, a page the record holds is asked only if it
                // changed.
                auto recorded = std::make_shared<PageNote>();
                // A page without a record, or with a note that does not parse, is fetched
                // unconditionally.
                if (const std::string* note = sink_.recorded_note(entry.url); note && PageNote::parse(*note, *recorded)) {
                    entry.fetch->validators = recorded->validators;
                    // When the recorded answer had no validators, the time of that fetch stands in
                    // for the modification time, so the server can still be asked whether the page
                    // has changed since.
                    if (recorded->validators.etag.empty() && recorded->validators.last_modified.empty())
                        entry.fetch->validators.last_modified = recorded->fetched;
                    entry.recorded = std::move(recorded);
                }
            }
            Fetch& fetch = *entry.fetch;
            if (fetch.stage == Fetch::Stage::done) {
                // The eighth finished page ends the look down this queue, so no fetch is started
                // behind it until pages at the front have been handled. The other crawls are still
                // looked at.
                if (++fetched >= FETCHED_AHEAD) break;
                continue;
            }
            if (fetch.stage == Fetch::Stage::waiting && spider_.may_start(fetch)) spider_.start(entry.fetch);
            // A script run once per URL fetches the page whose turn it is,
            // and nothing else.
            if (!ahead) return;
        }
    }
}

// Handles at most one page of each running crawl, and only the one at the front of its queue. A
// page that arrives early waits there for those before it, so the order of handling and of found
// links does not depend on which answer came first.
bool Crawl::handle_fetched(std::size_t current) {
    bool handled = false;
    for (std::size_t i = current; i < roots_.size(); ++i) {
        RootCrawl& root = *roots_[i];
        if (root.stage != RootCrawl::Stage::running) continue;
        if (root.queue.empty() || !root.queue.front().fetch || root.queue.front().fetch->stage != Fetch::Stage::done)
            continue;
        // Taken out of the queue before it is handled, because handling appends links to that
        // queue and a failed start URL clears it; the entry must survive both.
        CrawlEntry entry = std::move(root.queue.front());
        root.queue.pop_front();
        handle_entry(root, entry);
        handled = true;
        if (root.queue.empty()) root.stage = RootCrawl::Stage::done;
    }
    return handled;
}

void Crawl::wait_for_fetches(std::size_t current) {
    using Clock = Spider::Clock;
    const Clock::time_point now = Clock::now();
    // The wait is at most a second, and shorter when a server may be asked again sooner: with the
    // next fetch due in 300 ms, it ends after 300 ms.
    Clock::time_point until = now + std::chrono::seconds(1);
    for (std::size_t i = current; i < roots_.size(); ++i) {
        RootCrawl& root = *roots_[i];
        if (root.stage != RootCrawl::Stage::running) continue;
        int looked = 0;
        for (const CrawlEntry& entry : root.queue) {
            if (++looked > LOOK_AHEAD) break;
            if (!entry.fetch || entry.fetch->stage != Fetch::Stage::waiting || !entry.fetch->record) continue;
            const ServerRecord& record = *entry.fetch->record;
            if (record.busy) continue;
            Clock::time_point next = spider_.next_fetch_time(record);
            if (next > now) until = std::min(until, next);
            // Only the page whose turn it is has its wait shown: the first entry of the current
            // crawl.
            if (i == current && looked == 1) listener_.server_wait(record.root, next);
        }
    }
    spider_.wait(until);
}

void Crawl::index_roots(const StringList& starts) {
    roots_.clear();
    for (const std::string& start : starts) {
        auto root = std::make_unique<RootCrawl>();
        root->start = start;
        root->start_normal = normalize_url(start);
        if (url_scheme(root->start_normal)) {
            // The list holds the start URL's own server and every member of the groups that
            // include it. `independent` relies on it being complete, since these are the servers
            // enqueue_url will let the crawl reach.
            root->servers.push_back(server_root(root->start_normal));
            for (const StringList& group : crawler_.equivalent_servers) {
                bool holds = false;
                for (const std::string& member : group) holds = holds || same_scheme_and_host(member, root->start_normal);
                if (!holds) continue;
                for (const std::string& member : group)
                    if (url_scheme(member)) root->servers.push_back(server_root(member));
            }
        }
        roots_.push_back(std::move(root));
    }
    std::size_t current = 0;
    if (!roots_.empty()) roots_[0]->current = true;
    while (current < roots_.size()) {
        start_roots(current);
        RootCrawl& root = *roots_[current];
        if (root.stage == RootCrawl::Stage::done) {
            spider_.end_run();
            if (++current == roots_.size()) break;
            RootCrawl& next = *roots_[current];
            next.current = true;
            // What the next crawl did ahead of its turn is replayed in the order it happened,
            // before it does anything new. It may already be done by then, in which case the loop
            // moves straight on to the one after it.
            std::vector<Event> held = std::move(next.held);
            next.held.clear();
            for (Event& event : held) run(event);
            continue;
        }
        start_fetches(current);
        // The queue is not empty here: a crawl whose queue runs out is marked done, and that case
        // has been dealt with above.
        const CrawlEntry& front = root.queue.front();
        if (front.fetch && front.fetch->stage != Fetch::Stage::waiting) {
            // The page whose turn it is is being fetched: the line shows it
            // (and no wait any more).
            listener_.server_wait({}, {});
            listener_.url_fetching(front.url);
        }
        // Waits only when no page was handled. After a handled page the loop goes round at once,
        // so that fetches for its links can start.
        if (!handle_fetched(current)) wait_for_fetches(current);
    }
    spider_.end_run();
}

void Crawl::index_root(const std::string& start) { index_roots(StringList{start}); }

void http_index_roots(const StringList& roots, const Settings& settings, const SourceSettings& source_settings,
                      DocumentSink& sink, RunListener& listener) {
    // All start URLs go through one Crawl, so a page that two of them reach is indexed once. The
    // seen table and the queues end with this call.
    Crawl crawl(settings, source_settings.crawler, sink, listener);
    crawl.index_roots(roots);
}

// Returns 1 when the line was taken. 0 stands both for a directive not known here and for a value
// that is refused, such as a time limit below 1; the setting then keeps its value.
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
    if (auto value = directive_value(line, "spidertimelimit")) {
        int seconds = leading_number(*value);
        if (seconds < 1) return 0;
        crawler.spider_time_limit = seconds;
        return 1;
    }
    if (auto value = directive_value(line, "maxpagesize")) {
        std::optional<long long> size = byte_size(*value);
        if (!size) return 0;
        crawler.page_limit = *size;
        return 1;
    }
    if (auto value = directive_value(line, "tmpdir")) {
        crawler.tmp_dir = *value;
        return 1;
    }
    if (auto value = directive_value(line, "spiderdirectory")) {
        crawler.spider_directory = *value;
        // The directory is kept with a slash at its end, so a file name can be appended directly.
        // An empty value gets none, as that would turn it into the root directory.
        if (!value->empty() && value->back() != '/') crawler.spider_directory.push_back('/');
        crawler.spider_directory_given = true;
        return 1;
    }
    constexpr std::string_view EQUIVALENT = "equivalentserver";
    std::string_view text = until_zero(line);
    if (text.size() >= EQUIVALENT.size() && equal_nocase(text.substr(0, EQUIVALENT.size()), EQUIVALENT)) {
        // Each line adds one group, placed before the earlier ones. Their order doesn't change
        // what same_server finds, since any group holding both servers will do.
        crawler.equivalent_servers.insert(crawler.equivalent_servers.begin(),
                                                   value_tokens(text, EQUIVALENT.size()));
        return 1;
    }
    return 0;
}

}  // namespace fyndo
