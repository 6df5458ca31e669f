// sources/spider.h — the exchange with the spider script and robots exclusion.
// The crawler does not speak HTTP: for every URL it runs "doverazudev.pl"
// under perl (no shell; the URL is one argument), waits for it, and reads back
// the response, contents and links files it wrote.  Those files live in a
// private directory made inside tmpdir for the run.  Per-server records pace
// the runs by "delay" and hold the server's robots exclusion rules.
#pragma once

#include "support/support.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace fyndo {

// The agent name looked for in robots exclusion files.
constexpr std::string_view ROBOTS_AGENT_NAME = "doverazudev";

struct ServerRecord {
    std::string root;  // scheme://host/ of the first URL seen for the server
    // Start of the latest run for the server, on the monotonic clock, so that
    // runs start at least "delay" seconds apart; none while the record is new.
    std::optional<std::chrono::steady_clock::time_point> last_fetch_time;
    StringList disallow_prefixes;
};

// The record of the URL's server, created (and its robots exclusion file
// fetched and read) on first use; null for a URL without "://".
ServerRecord* server_for(std::string_view url);

// True when the URL may not be fetched: no server record, no path, or a path
// beginning with one of the server's disallow prefixes (case-sensitive).
bool url_disallowed(std::string_view url);

// When the next run for the record's server may start: "delay" seconds after
// its latest run; a time already past when it may start at once.
std::chrono::steady_clock::time_point next_fetch_time(const ServerRecord& record);

// Runs the spider script once for the URL, paced by the record (null: no
// pacing).  Gives the status; for 200 and 300..399 `result` receives the
// second response line without its line end.  A script that cannot be
// started, exits with a status other than 0, runs past the time limit or
// leaves no response file gives 500.
int fetch_url(std::string& result, ServerRecord* record, const std::string& url);

// Why the latest fetch_url gave `status` and no document, in words: what
// went wrong with the spider script, or the status the server answered.
std::string fetch_failure_reason(int status);

// Paths of the three result files of the current fetch.
std::string response_file_path();
std::string contents_file_path();
std::string links_file_path();
// Reads one whole line of a result file, of any length, without its line
// feed; false at the end of the file.
bool read_result_line(std::FILE* file, std::string& line);
// Removes the three result files; a missing file is no error.
void remove_result_files();

// Removes the result files and the private result directory (the end of a
// crawl; also run at exit).  A later fetch makes a new directory.
void end_spider_run();

// Reads robots exclusion rules for this crawler from an open file into
// `prefixes`: the rules of the record naming this crawler when there is one,
// else those of every record for "*".
void read_robots_rules(std::FILE* file, StringList& prefixes);

// Forgets every server record (tests).
void clear_server_records();

}  // namespace fyndo
