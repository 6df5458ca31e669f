// sources/spider.h — the exchange with the spider script and robots exclusion.
// The crawler does not speak HTTP: for every URL it runs "doverazudev.pl"
// under perl (no shell; the URL is one argument), waits for it, and reads back
// the response, contents and links files it wrote.  Those files live in a
// private directory made inside tmpdir for the run.  Per-server records pace
// the runs by "delay" and hold the server's robots exclusion rules.
#pragma once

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

class RunListener;

// The crawler's own directives (the http source's part of the source
// settings).
struct CrawlerSettings {
    int max_depth = 5;                   // maxdepth: depth >= this is not fetched; 0 = no limit
    int delay = 60;                      // delay: least seconds between two runs for one server
    std::string tmp_dir = "/var/tmp";    // tmpdir: where the run's private result directory goes
    std::string spider_directory = "./"; // spiderdirectory: ends with '/' once set non-empty
    bool spider_directory_given = false; // a spiderdirectory line was read
    std::vector<StringList> equivalent_servers;  // equivalentserver groups, newest first
    int spider_time_limit = 600;         // seconds a spider-script run may take before it is killed
};

// The agent name looked for in robots exclusion files.
constexpr std::string_view ROBOTS_AGENT_NAME = "doverazudev";

struct ServerRecord {
    std::string root;  // scheme://host/ of the first URL seen for the server
    // Start of the latest run for the server, on the monotonic clock, so that
    // runs start at least "delay" seconds apart; none while the record is new.
    std::optional<std::chrono::steady_clock::time_point> last_fetch_time;
    StringList disallow_prefixes;
};

// The spider-script side of one crawl: the server records and the private
// result directory with its entries in the record of temporaries.  The
// directory is made by the first fetch and removed by end_run or the
// destructor (and, when a signal ends the process, through the record).
class Spider {
public:
    // The settings and the listener must outlive the spider.
    Spider(const CrawlerSettings& settings, RunListener& listener);
    ~Spider();
    Spider(const Spider&) = delete;
    Spider& operator=(const Spider&) = delete;

    // The record of the URL's server, created (and its robots exclusion file
    // fetched and read) on first use; null for a URL without "://".
    ServerRecord* server_for(std::string_view url);

    // True when the URL may not be fetched: no server record, no path, or a
    // path beginning with one of the server's disallow prefixes
    // (case-sensitive).
    bool url_disallowed(std::string_view url);

    // When the next run for the record's server may start: "delay" seconds
    // after its latest run; a time already past when it may start at once.
    std::chrono::steady_clock::time_point next_fetch_time(const ServerRecord& record) const;

    // Runs the spider script once for the URL, paced by the record (null: no
    // pacing).  Gives the status; for 200 and 300..399 `result` receives the
    // second response line without its line end.  A script that cannot be
    // started, exits with a status other than 0, runs past the time limit or
    // leaves no response file gives 500.
    int fetch_url(std::string& result, ServerRecord* record, const std::string& url);

    // Why the latest fetch_url gave `status` and no document, in words: what
    // went wrong with the spider script, or the status the server answered.
    std::string fetch_failure_reason(int status) const;

    // Paths of the three result files of the current fetch (the first makes
    // the result directory).
    std::string response_file_path();
    std::string contents_file_path();
    std::string links_file_path();
    // Removes the three result files; a missing file is no error.
    void remove_result_files();

    // Removes the result files and the private result directory (the end of
    // a crawl's root).  A later fetch makes a new directory.
    void end_run();

private:
    // Makes the private result directory (mode 0700, fresh name) inside
    // tmpdir.  A crawl cannot work without it, so failure is fatal.
    const std::string& result_directory();
    std::string result_prefix();
    // The spider script: spiderdirectory followed by the script name.  While
    // no spiderdirectory line was read and the default place holds no
    // script, the installed one is used.
    std::string spider_script_path() const;
    // Runs perl with the script, the result prefix and the URL as separate
    // arguments (no shell), standard input and output on /dev/null.  Waits
    // at most time_limit seconds, then kills it.  Gives its exit status, or
    // -1 when it could not be started, did not exit normally or was killed.
    int run_spider_script(const std::string& prefix, const std::string& url);
    // Waits until "delay" seconds have passed since the record's latest run.
    void pace(ServerRecord& record);

    const CrawlerSettings& settings_;
    RunListener& listener_;
    // The servers met so far, oldest first; lookups walk them newest first.
    // unique_ptr keeps each record at one address while the list grows.
    std::vector<std::unique_ptr<ServerRecord>> server_records_;
    // The private directory holding the result files, empty until made, and
    // its entries in the record of temporaries: the three result files, then
    // the directory.
    std::string work_directory_;
    TemporaryId work_temporaries_[4] = {};
    // What went wrong with the latest spider-script run; empty when its
    // response file was read.
    std::string fetch_problem_;
};

// Reads one whole line of a result file, of any length, without its line
// feed; false at the end of the file.
bool read_result_line(std::FILE* file, std::string& line);

// Reads robots exclusion rules for this crawler from an open file into
// `prefixes`: the rules of the record naming this crawler when there is one,
// else those of every record for "*".
void read_robots_rules(std::FILE* file, StringList& prefixes);

}  // namespace fyndo
