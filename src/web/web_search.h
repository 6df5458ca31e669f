// web/web_search.h — one search as the web front end asks it: the request
// read from the query string and checked, the engine's answer over several
// index files merged into one ranked list and cut to a page, and the failures
// sorted into kinds with a plain sentence each.
#pragma once

#include "config/settings.h"
#include "indexfile/index_mode.h"
#include "search/answer.h"
#include "support/support.h"

#include <chrono>
#include <exception>
#include <map>
#include <thread>
#include <mutex>
#include <memory>
#include <functional>
#include <deque>
#include <condition_variable>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

class KeptIndexes;

// The limits of a request.
constexpr std::size_t MAX_QUERY_BYTES = 1024;
constexpr long MAX_PAGE_HITS = 100;
constexpr long DEFAULT_PAGE_HITS = 10;

// The query string's parameters, as the HTTP layer decodes them.
using QueryParameters = std::multimap<std::string, std::string>;

// A request that cannot be answered, or a search that failed: the HTTP
// status, a short machine-readable kind and a plain sentence for people.
class WebError : public std::exception {
public:
    WebError(int status, std::string kind, std::string message)
        : status_(status), kind_(std::move(kind)), message_(std::move(message)) {}
    int status() const { return status_; }
    const std::string& kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int status_;
    std::string kind_, message_;
};

// The structure choices of a search (the letters of fyndo's -t).
struct StructureChoice {
    char letter;
    int bit;
    const char* label;
};
extern const StructureChoice STRUCTURE_CHOICES[6];

struct WebRequest {
    std::string query;       // q
    std::string structures;  // t: letters of STRUCTURE_CHOICES, empty: the whole document
    StringList properties;   // p: names, repeated or separated by spaces
    long start = 0;          // the position of the page's first hit in the whole list, from 0
    long count = DEFAULT_PAGE_HITS;  // n: hits on a page
    bool excerpts = true;            // e: 0 leaves the excerpts out (1, the default, makes them)
};

// The parameters of a query string: pairs separated by '&', a pair's name
// before its first '=' and its value all after it ("q=author=x" is q with
// "author=x"), both percent-decoded with '+' as a space; a pair without '='
// is a name with an empty value; pairs with an empty name are left out.
QueryParameters parse_query_string(std::string_view text);

// Reads q, t, p, start, n and e; throws WebError (400) for a query over
// MAX_QUERY_BYTES, a page over MAX_PAGE_HITS or under 1, a number that is not
// one, an unknown structure letter, too many property names, an e other
// than 0 or 1.
WebRequest read_web_request(const QueryParameters& parameters);

// The structure filter that the letters select (no letter: the whole file).
int structure_filter(const std::string& letters);

struct WebHit {
    int rank = 0;  // 1 to 1000, scaled within its index file
    std::string path, title;  // readable text (entities decoded, UTF-8)
    std::string record_path;  // the path's bytes as the index holds them
    std::string file;         // the file the record names, absolute; empty for a crawled page
    std::string link;         // where the hit opens: the page's URL, or the site's /doc address of the file
    std::string excerpt;      // HTML: the text around the query words, escaped, the words in <mark>; may be empty
    long long size = 0;
    std::vector<std::pair<std::string, std::string>> properties;  // name, readable value
    std::size_t index = 0;  // position of its index file in the served list
};

// One served index file: its name as given and its header lines as
// (field, value) pairs, in their order ("# Name: x" gives ("Name", "x")).
struct IndexHeader {
    std::string file;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct WebAnswer {
    std::string query;       // the search words as the first index file understood them
    long total = 0;          // hits over all index files
    long start = 0;          // as requested
    std::vector<WebHit> hits;  // the page: hits start to start+count-1 of the merged list
    std::vector<IndexHeader> indexes;
    bool too_common = false;  // an index file without hits found a word too common
    // How each index file (as in indexes) read its words: the query's
    // words as it understood them (readable), the mode of its documents,
    // whether it stems.
    struct IndexWords {
        std::string query;
        IndexMode mode;
        bool stemmed = false;
    };
    std::vector<IndexWords> words;
};

// Searches the index files; the hits of all of them in one list by
// descending rank, those of equal rank in the order of the files and within
// a file in the order the search reports them.  Throws WebError for the
// request's faults (4xx) and for index files that cannot be searched (5xx).
// Makes no excerpts (add_excerpts does) and no files or links.
// The tables read of each index file are kept in `kept` when given.
WebAnswer web_search(const Settings& settings, const StringList& index_files, const WebRequest& request,
                     KeptIndexes* kept = nullptr);

// The time the excerpts of one page may take together: once it is spent,
// the page's further hits get none.
constexpr std::chrono::milliseconds EXCERPT_PAGE_TIME{1000};
// Threads that make one page's excerpts at most.
constexpr std::size_t EXCERPT_THREADS = 4;

// Threads kept to help make the excerpts of pages, shared by the requests
// of a site: a page's hits are shared among the thread that answers it and
// the helpers free at the time (none when all are busy), so no thread is
// started for a request.  Safe from several threads.
class ExcerptHelpers {
public:
    explicit ExcerptHelpers(std::size_t threads);
    ~ExcerptHelpers();  // ends the threads, after the work they have begun
    ExcerptHelpers(const ExcerptHelpers&) = delete;
    ExcerptHelpers& operator=(const ExcerptHelpers&) = delete;

    // Runs `work` on the calling thread and on up to `helpers` helpers that
    // take it before it ends there; returns when every run has ended.
    void share(const std::function<void()>& work, std::size_t helpers);

private:
    struct Job;
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> offered_;  // one entry for each helper a job may take
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

// Where the text of an excerpt comes from: the text kept beside the index,
// or the document itself.  Called from several threads at once.
class ExcerptTexts {
public:
    virtual ~ExcerptTexts() = default;
    // The text the index read of the hit's document, from its first
    // `limit` bytes; *whole tells whether that is all of it.  False for none.
    // Asked again for the same hit with a larger limit, it gives a text
    // that begins with the one before.
    virtual bool text_of(const WebHit& hit, std::size_t limit, std::string& text, bool& whole) = 0;
    // The hit's excerpt is made: what was kept to read on may go.
    virtual void done(const WebHit&) {}
};

// What the excerpts of one index file's hits look for: the query's words
// as the file understood them, finished under the settings its words were
// made with.
struct ExcerptQuery {
    Settings settings;
    std::string words;
};
// The ExcerptQuery of each index file of the answer, in its order: these
// settings with the file's mode (encoding, accents, stemming language) and
// its stemming.
std::vector<ExcerptQuery> excerpt_queries(const Settings& settings, const WebAnswer& answer);

// Makes the excerpts of the hits, each for the query of its index file
// (queries[hit.index]), the texts from `texts`, on up to EXCERPT_THREADS
// threads: `helpers`' when given, else threads started for the page; a hit
// begun after `budget` is spent gets none, as does a hit of a file without
// a query.
void add_excerpts(std::vector<WebHit>& hits, const std::vector<ExcerptQuery>& queries, ExcerptTexts& texts,
                  std::chrono::steady_clock::duration budget, ExcerptHelpers* helpers = nullptr);

// The served index files with their header lines, read without a search
// (for the page before a query); files whose header cannot be read are
// left out.
std::vector<IndexHeader> served_indexes(const StringList& index_files);

// The WebError for the end of an answer that ended early, by its cause.
WebError answer_error(const SearchAnswer& answer);

}  // namespace fyndo
