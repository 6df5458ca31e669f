// sources/spider.h — fetching pages through the spider script, and robots
// exclusion.  The crawler does not speak HTTP: it runs "doverazudev.pl"
// under perl (no shell).  A script that says it speaks the line protocol
// (spider_protocol.h) is started once and asked for one page after the
// other; several such scripts fetch pages of different servers side by
// side.  Any other script is run once per URL with the result prefix and
// the URL as its arguments, one run at a time, and writes the response,
// contents and links files, which live in a private directory made inside
// tmpdir for the run.  Per-server records pace the fetches by "delay" (one
// fetch of a server at a time) and hold the server's robots exclusion rules.
#pragma once

#include "sources/spider_process.h"
#include "sources/spider_protocol.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// The crawler's own directives (the http source's part of the source
// settings).
struct CrawlerSettings {
    int max_depth = 5;                   // maxdepth: depth >= this is not fetched; 0 = no limit
    int delay = 60;                      // delay: least seconds between two fetches from one server
    std::string tmp_dir = "/var/tmp";    // tmpdir: where the run's private result directory goes
    std::string spider_directory = "./"; // spiderdirectory: ends with '/' once set non-empty
    bool spider_directory_given = false; // a spiderdirectory line was read
    std::vector<StringList> equivalent_servers;  // equivalentserver groups, newest first
    int spider_time_limit = 600;         // spidertimelimit: seconds one page may take before the script is stopped
    long long page_limit = 64LL << 20;   // maxpagesize: bytes of one page kept; the rest is cut
    // Spiders that fetch side by side at most (the run's -j); a script run
    // once per URL runs one at a time whatever this says.
    int spiders = 1;
};

// The agent name looked for in robots exclusion files.
constexpr std::string_view ROBOTS_AGENT_NAME = "doverazudev";

struct ServerRecord {
    std::string root;  // scheme://host/ of the first URL seen for the server
    // Start of the latest fetch for the server, on the monotonic clock, so
    // that fetches start at least "delay" seconds apart; none while the
    // record is new.
    std::optional<std::chrono::steady_clock::time_point> last_fetch_time;
    StringList disallow_prefixes;
    bool busy = false;  // a fetch of the server is under way
};

// One page to fetch and, once done, its answer.
struct Fetch {
    enum class Stage { waiting, asked, done };
    std::string url;
    ServerRecord* record = nullptr;  // paces it; null: no pacing
    PageValidators validators;       // sent with the request (line protocol)
    Stage stage = Stage::waiting;
    int tries = 0;
    long long started_at = 0;  // seconds of the calendar clock when last asked
    PageAnswer answer;      // status 500 when the spider gave no answer
    std::string failure;    // why the spider gave no answer; empty when it did
    // What is said on standard error about this fetch, in its turn.
    std::vector<std::string> warnings;
};

class Spider {
public:
    using Clock = std::chrono::steady_clock;

    // The settings must outlive the spider.
    explicit Spider(const CrawlerSettings& settings);
    ~Spider();
    Spider(const Spider&) = delete;
    Spider& operator=(const Spider&) = delete;

    // The record of the URL's server, created (and its robots exclusion file
    // fetched and read) on first use; null for a URL without "://".  What
    // the robots fetch has to say goes to `warnings`.
    ServerRecord* server_for(std::string_view url, std::vector<std::string>* warnings = nullptr);

    // True when the URL may not be fetched: no server record, no path, or a
    // path beginning with one of the server's disallow prefixes
    // (case-sensitive).
    bool url_disallowed(std::string_view url, std::vector<std::string>* warnings = nullptr);

    // When the next fetch for the record's server may start: "delay"
    // seconds after its latest one; a time already past when it may start
    // at once.
    Clock::time_point next_fetch_time(const ServerRecord& record) const;

    // Whether the script speaks the line protocol (looked at once).
    bool line_protocol();
    // Whether the fetch may start now: no other fetch of its server under
    // way, the server's delay passed, and a spider free.
    bool may_start(const Fetch& fetch);
    // Starts it (may_start must hold).  A script run once per URL runs to
    // its end here, so the fetch is done when this returns.
    void start(const std::shared_ptr<Fetch>& fetch);
    // Waits until a fetch under way is done, or given back to waiting (its
    // spider failed and it is to be asked again), or until `until`; gives
    // whether one was.
    bool wait(Clock::time_point until);
    // Fetches one page now: waits for its server's delay and a free spider
    // (fetches under way meanwhile may end), then for its answer.
    void fetch_now(const std::shared_ptr<Fetch>& fetch);
    // Fetches under way.
    int fetches_under_way() const;

    // Removes the private result directory (the end of a crawl's root); a
    // later fetch makes a new one.  Spiders that speak the line protocol
    // keep running.
    void end_run();

    // Paths of the three result files of a script run once per URL (the
    // first makes the result directory).
    std::string response_file_path();
    std::string contents_file_path();
    std::string links_file_path();
    // Removes the three result files; a missing file is no error.
    void remove_result_files();

private:
    // Makes the private result directory (mode 0700, fresh name) inside
    // tmpdir.  A crawl cannot work without it, so failure is fatal.
    const std::string& result_directory();
    std::string result_prefix();
    // The spider script: spiderdirectory followed by the script name.  While
    // no spiderdirectory line was read and the default place holds no
    // script, the installed one is used.
    std::string spider_script_path() const;
    // A fetch by a script run once per URL, to its end.
    void fetch_once(Fetch& fetch);
    // Runs perl with the script, the result prefix and the URL as separate
    // arguments (no shell), standard input and output on /dev/null.  Waits
    // at most the time limit, then kills it.  Gives its exit status, or -1
    // when it could not be started, did not exit normally or was killed
    // (`problem` tells why).
    int run_spider_script(const std::string& prefix, const std::string& url, Fetch& fetch);
    // What follows the end of a fetch on a spider speaking the line
    // protocol: its answer, or a failure (asked again once when the script
    // ended or answered garbage).
    void answered(std::size_t slot);
    void failed(std::size_t slot);
    void finish(Fetch& fetch);
    // A free spider for the fetch's server (one that fetched from it last
    // when there is one), or none.
    std::optional<std::size_t> free_spider(const ServerRecord* record) const;

    const CrawlerSettings& settings_;
    // The servers met so far, oldest first; lookups walk them newest first.
    // unique_ptr keeps each record at one address while the list grows.
    std::vector<std::unique_ptr<ServerRecord>> server_records_;
    // The private directory holding the result files, empty until made, and
    // its entries in the record of temporaries: the three result files, then
    // the directory.
    std::string work_directory_;
    TemporaryId work_temporaries_[4] = {};
    std::optional<bool> line_protocol_;
    // Spiders of the line protocol, started as they are needed, with the
    // fetch each is asked for and the server it fetched from last.
    struct Slot {
        std::unique_ptr<LineSpider> spider;
        std::shared_ptr<Fetch> fetch;
        const ServerRecord* last_record = nullptr;
    };
    std::vector<Slot> slots_;
    // Spider failures since the last good answer; too many in a row end
    // the crawl.
    int failures_in_a_row_ = 0;
};

// Spider failures in a row (no answer between them) after which the crawl
// is given up.
constexpr int SPIDER_FAILURES_TO_GIVE_UP = 3;

// Reads one whole line of a result file, of any length, without its line
// feed; false at the end of the file.
bool read_result_line(std::FILE* file, std::string& line);

// Reads robots exclusion rules for this crawler from an open file into
// `prefixes`: the rules of the record naming this crawler when there is one,
// else those of every record for "*".  Each prefix is kept in the normal
// form of URL paths (url_normal.h).
void read_robots_rules(std::FILE* file, StringList& prefixes);

}  // namespace fyndo
