// sources/spider.cpp — running the spider script, reading its result files,
// per-server pacing and robots exclusion.
#include "sources/spider.h"

#include "sources/crawler.h"
#include "support/run_listener.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace fyndo {

namespace {

constexpr std::string_view SPIDER_SCRIPT_NAME = "doverazudev.pl";
constexpr int FAILED_STATUS = 500;
constexpr std::size_t ROBOTS_LINE_LENGTH = MAX_LINE_LENGTH;  // longer lines are read in pieces

}  // namespace

Spider::Spider(const CrawlerSettings& settings, RunListener& listener) : settings_(settings), listener_(listener) {}

Spider::~Spider() { end_run(); }

const std::string& Spider::result_directory() {
    if (!work_directory_.empty()) return work_directory_;
    std::string pattern = settings_.tmp_dir + "/fyndo-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        fatal_error("Couldn't make a working directory in \"" + settings_.tmp_dir + "\".");
    work_directory_ = buffer.data();
    int n = 0;
    for (const std::string& path : {response_file_path(), contents_file_path(), links_file_path()})
        work_temporaries_[n++] = record_temporary(path);
    work_temporaries_[n] = record_temporary(work_directory_, true);
    return work_directory_;
}

std::string Spider::result_prefix() {
    return result_directory() + "/doverazudev@" + std::to_string(static_cast<long>(::getpid()));
}

std::string Spider::spider_script_path() const {
    std::string path = settings_.spider_directory + std::string(SPIDER_SCRIPT_NAME);
#ifdef FYNDO_SPIDER_DIR
    if (!settings_.spider_directory_given && !is_regular_file(path))
        path = std::string(FYNDO_SPIDER_DIR) + std::string(SPIDER_SCRIPT_NAME);
#endif
    return path;
}

int Spider::run_spider_script(const std::string& prefix, const std::string& url) {
    std::string script = spider_script_path();
    std::string perl = "perl";
    std::vector<char*> argv = {perl.data(), script.data(), const_cast<char*>(prefix.c_str()),
                               const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    keep_child_status_readable();
    // A run ended by a signal stops the script before removing its folder.
    HelperProcess helper;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &helper.unheld_mask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    std::fflush(stdout);
    int failed = posix_spawnp(&pid, perl.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    helper.hold(failed ? 0 : pid);
    if (failed) {
        fetch_problem_ = std::string("perl could not be started: ") + std::strerror(failed);
        return -1;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(settings_.spider_time_limit);
    auto pause = std::chrono::milliseconds(1);
    int wait_status = 0;
    for (;;) {
        // The script is reaped only after the helper record is released: see
        // temporaries.h.
        siginfo_t info{};
        int done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (done == 0 && info.si_pid == pid) {
            helper.release();
            while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done < 0 && errno != EINTR) {
            fetch_problem_ = std::string("the spider script could not be waited for: ") + std::strerror(errno);
            return -1;
        }
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            helper.release();
            while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
            // A page lost this way is said, so a slow server is not mistaken
            // for a missing page.
            listener_.warning("the spider script ran over " + std::to_string(settings_.spider_time_limit) +
                                  " seconds for " + url.c_str() + " and was stopped.",
                              false);
            fetch_problem_ = "the spider script ran too long";
            return -1;
        }
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    if (WIFEXITED(wait_status)) {
        if (WEXITSTATUS(wait_status) != 0)
            fetch_problem_ = "the spider script failed with status " + std::to_string(WEXITSTATUS(wait_status));
        return WEXITSTATUS(wait_status);
    }
    fetch_problem_ = "the spider script was ended by signal " + std::to_string(WTERMSIG(wait_status));
    return -1;
}

namespace {

// The decimal number at the start of a response line: leading white space
// and a sign allowed; 0 without a number.
int status_number(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(static_cast<unsigned char>(line[i]))) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    long value = 0;
    for (; i < line.size() && is_digit(static_cast<unsigned char>(line[i])); ++i)
        if (value < 100000000) value = value * 10 + (line[i] - '0');
    return static_cast<int>(negative ? -value : value);
}

std::string_view trim_spaces(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

void Spider::pace(ServerRecord& record) {
    std::this_thread::sleep_until(next_fetch_time(record));
    record.last_fetch_time = std::chrono::steady_clock::now();
}

bool read_result_line(std::FILE* file, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

std::string Spider::response_file_path() { return result_prefix() + ".response"; }
std::string Spider::contents_file_path() { return result_prefix() + ".contents"; }
std::string Spider::links_file_path() { return result_prefix() + ".links"; }

void Spider::remove_result_files() {
    if (work_directory_.empty()) return;
    for (const std::string& path : {response_file_path(), contents_file_path(), links_file_path()})
        std::remove(path.c_str());
}

void Spider::end_run() {
    if (work_directory_.empty()) return;
    for (TemporaryId& id : work_temporaries_) {
        remove_temporary(id);
        id = 0;
    }
    work_directory_.clear();
}

std::chrono::steady_clock::time_point Spider::next_fetch_time(const ServerRecord& record) const {
    if (!record.last_fetch_time || settings_.delay <= 0) return {};
    return *record.last_fetch_time + std::chrono::seconds(settings_.delay);
}

int Spider::fetch_url(std::string& result, ServerRecord* record, const std::string& url) {
    if (record) pace(*record);
    std::string prefix = result_prefix();
    fetch_problem_.clear();
    if (run_spider_script(prefix, url) != 0) return FAILED_STATUS;
    fetch_problem_ = "the spider script left no response";
    FilePtr file(std::fopen(response_file_path().c_str(), "r"));
    if (!file) return FAILED_STATUS;
    std::string line;
    if (!read_result_line(file.get(), line)) return FAILED_STATUS;
    fetch_problem_.clear();
    int status = status_number(line);
    if (status == 200 || (status >= 300 && status <= 399)) {
        if (!read_result_line(file.get(), result)) result.clear();
    }
    return status;
}

std::string Spider::fetch_failure_reason(int status) const {
    if (!fetch_problem_.empty()) return fetch_problem_;
    // The spider script gives 599 when no answer came at all.
    if (status == 599) return "no answer from the server, status 599";
    return "status " + std::to_string(status);
}

void read_robots_rules(std::FILE* file, StringList& prefixes) {
    enum class Part { none, agents, rules } part = Part::none;
    enum class AppliesTo { nobody, everyone, this_crawler } applies = AppliesTo::nobody;
    constexpr std::string_view AGENT = "user-agent:", DISALLOW = "disallow:";
    std::string piece;
    while (read_line_piece(file, piece, ROBOTS_LINE_LENGTH)) {
        std::string_view line = piece;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (begins_with_nocase(line, AGENT)) {
            if (part == Part::rules) {
                if (applies == AppliesTo::this_crawler) return;
                applies = AppliesTo::nobody;
            }
            part = Part::agents;
            if (applies == AppliesTo::this_crawler) continue;
            std::string_view value = trim_spaces(line.substr(AGENT.size()));
            if (value.size() == ROBOTS_AGENT_NAME.size() && compare_nocase(value, ROBOTS_AGENT_NAME) == 0) {
                applies = AppliesTo::this_crawler;
                prefixes.clear();
            } else if (value == "*") {
                applies = AppliesTo::everyone;
            }
        } else if (begins_with_nocase(line, DISALLOW)) {
            part = Part::rules;
            std::string_view value = trim_spaces(line.substr(DISALLOW.size()));
            if (applies != AppliesTo::nobody && !value.empty()) prefixes.emplace_back(value);
        }
    }
}

ServerRecord* Spider::server_for(std::string_view url) {
    auto scheme = url_scheme(url);
    if (!scheme) return nullptr;
    for (auto it = server_records_.rbegin(); it != server_records_.rend(); ++it)
        if (same_server((*it)->root, url, settings_.equivalent_servers)) return it->get();

    auto host = url_host(url);
    server_records_.push_back(std::make_unique<ServerRecord>());
    ServerRecord* record = server_records_.back().get();
    record->root = std::string(url.substr(0, host->start + host->length)) + "/";
    if (record->root.compare(0, 4, "http") == 0) {
        std::string content_type;
        if (fetch_url(content_type, record, record->root + "robots.txt") == 200) {
            if (FilePtr file{std::fopen(contents_file_path().c_str(), "r")})
                read_robots_rules(file.get(), record->disallow_prefixes);
        }
        remove_result_files();
    }
    return record;
}

bool Spider::url_disallowed(std::string_view url) {
    ServerRecord* record = server_for(url);
    std::string_view path = url_path_text(url);
    if (!record || path.empty()) return true;
    for (const std::string& prefix : record->disallow_prefixes)
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

}  // namespace fyndo
