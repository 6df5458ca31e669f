// sources/spider.cpp — running the spider script (either protocol), reading
// its answers, per-server pacing and robots exclusion.
#include "sources/spider.h"

#include "sources/crawler.h"
#include "sources/url_normal.h"
#include "support/support.h"
#include "support/temporaries.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

// Fetches pages by running a Perl script, in one of two ways that line_protocol chooses for the
// whole run. Either the script runs once per URL and leaves result files in a temporary directory,
// or LineSpider processes stay up in slots and are asked for one URL after another. A Fetch goes
// from waiting through asked to done: a caller checks may_start, calls start, then calls wait
// until the fetch is done, and fetch_now wraps that loop for a single fetch. With the once-per-URL
// script, start itself blocks until the fetch is done. ServerRecord ties fetches of one server
// together, holding its pacing and its robots prefixes.
extern char** environ;

namespace fyndo {

namespace {

constexpr std::string_view SPIDER_SCRIPT_NAME = "doverazudev.pl";
// Stands in the answer from the start of a fetch, so one that ends without a usable response can't
// be taken for a page.
constexpr int FAILED_STATUS = 500;
constexpr std::size_t ROBOTS_LINE_LENGTH = MAX_LINE_LENGTH;  // longer lines are read in pieces
// The field lines of one answer (its links among them) may take this much
// more than a page.
constexpr std::size_t FIELD_ALLOWANCE = 1 << 20;
// The longest wait between two looks at fetches under way.
constexpr auto LONGEST_POLL = std::chrono::milliseconds(1000);

}  // namespace

Spider::Spider(const CrawlerSettings& settings) : settings_(settings) {}

Spider::~Spider() { end_run(); }

// Makes the directory at the first call and returns the same one until end_run clears it. Callers
// that only clean up test work_directory_ first, since asking for a path here would create the
// directory.
const std::string& Spider::result_directory() {
    if (!work_directory_.empty()) return work_directory_;
    std::string pattern = settings_.tmp_dir + "/fyndo-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        fatal_error("Couldn't make a working directory in \"" + settings_.tmp_dir + "\".");
    // Must be set before the loop below: the path functions come back here through result_prefix,
    // and an empty work_directory_ would make them start another directory, without end.
    work_directory_ = buffer.data();
    int n = 0;
    for (const std::string& path : {response_file_path(), contents_file_path(), links_file_path()})
        work_temporaries_[n++] = record_temporary(path);
    // Recorded last, because end_run removes the temporaries in index order and the files have to
    // go before the directory that holds them.
    work_temporaries_[n] = record_temporary(work_directory_, true);
    return work_directory_;
}

// The common start of the three result file names, handed to the script as its first argument. The
// names are the same for every URL, so runs of the once-per-URL script must not overlap within one
// Spider.
std::string Spider::result_prefix() {
    return result_directory() + "/doverazudev@" + std::to_string(static_cast<long>(::getpid()));
}

// The directory and the script name are joined as they stand, so spider_directory must already end
// in a slash. The built-in directory is tried only when the user named none and the script isn't
// found at the first path.
std::string Spider::spider_script_path() const {
    std::string path = settings_.spider_directory + std::string(SPIDER_SCRIPT_NAME);
#ifdef FYNDO_SPIDER_DIR
    if (!settings_.spider_directory_given && !is_regular_file(path))
        path = std::string(FYNDO_SPIDER_DIR) + std::string(SPIDER_SCRIPT_NAME);
#endif
    return path;
}

// Examines the script at the first call and keeps the result, so the protocol can't change in the
// middle of a run.
bool Spider::line_protocol() {
    if (!line_protocol_) line_protocol_ = speaks_line_protocol(spider_script_path());
    return *line_protocol_;
}

// Runs the script for one URL and blocks until it ends or its time is up. Returns its exit status,
// or -1 when it could not be started or waited for, was stopped, or died by a signal; every
// nonzero return leaves the reason in fetch.failure.
int Spider::run_spider_script(const std::string& prefix, const std::string& url, Fetch& fetch) {
    std::string script = spider_script_path();
    std::string perl = "perl";
    // The arguments go straight to the process with no shell between, so characters such as & or ?
    // in a URL need no quoting.
    std::vector<char*> argv = {perl.data(), script.data(), const_cast<char*>(prefix.c_str()),
                               const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With both ends on /dev/null the script can neither take this program's input nor mix text
    // into its output; its results come back through files.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    keep_child_status_readable();
    // A run ended by a signal stops the script before removing its folder.
    HelperProcess helper;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask of the thread that spawns it, so the mask it should run
    // with is set explicitly.
    posix_spawnattr_setsigmask(&attributes, &helper.unheld_mask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid;
    std::fflush(stdout);
    // posix_spawnp returns the error number itself instead of setting errno, hence
    // strerror(failed) below. After a failure pid holds nothing usable, and the helper is given 0.
    int failed = posix_spawnp(&pid, perl.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    helper.hold(failed ? 0 : pid);
    if (failed) {
        fetch.failure = std::string("perl could not be started: ") + std::strerror(failed);
        return -1;
    }

    const auto deadline = Clock::now() + std::chrono::seconds(settings_.spider_time_limit);
    auto pause = std::chrono::milliseconds(1);
    int wait_status = 0;
    for (;;) {
        // The script is reaped only after the helper record is released: see
        // temporaries.h.
        siginfo_t info{};
        // WNOWAIT leaves an ended script as a zombie, so its process id can't be reused while the
        // helper still holds it; waitpid collects it after the release. With WNOHANG a script
        // still running gives 0 and leaves si_pid at zero, which is why the id is compared as
        // well.
        int done = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (done == 0 && info.si_pid == pid) {
            helper.release();
            while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (done < 0 && errno != EINTR) {
            fetch.failure = std::string("the spider script could not be waited for: ") + std::strerror(errno);
            return -1;
        }
        // Looked at only after the test for an ended script, so one that finished just before the
        // deadline still counts as finished.
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            helper.release();
            while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
            // A page lost this way is said, so a slow server is not mistaken
            // for a missing page.
            fetch.warnings.push_back("the spider script ran over " + std::to_string(settings_.spider_time_limit) +
                                     " seconds for " + url.c_str() + " and was stopped.");
            fetch.failure = "the spider script ran too long";
            return -1;
        }
        std::this_thread::sleep_for(pause);
        // Quick scripts are noticed quickly and slow ones cost few wakeups: the pause goes 1, 2,
        // 4, 8, 16, 32 ms and stays at 32.
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
    if (WIFEXITED(wait_status)) {
        if (WEXITSTATUS(wait_status) != 0)
            fetch.failure = "the spider script failed with status " + std::to_string(WEXITSTATUS(wait_status));
        return WEXITSTATUS(wait_status);
    }
    fetch.failure = "the spider script was ended by signal " + std::to_string(WTERMSIG(wait_status));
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
    // Digits past the ninth are skipped, which keeps the value within int: "12345678901" gives
    // 123456789. Text after the number is ignored, so "200 OK" gives 200.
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

// Reads at most `limit` bytes of the file; `size` receives its whole size.
bool read_file_start(const std::string& path, std::size_t limit, std::string& bytes, long long& size) {
    int fd = open_regular_file(path);
    if (fd < 0) return false;
    struct stat status {};
    // A size of -1 means it could not be read; it is never larger than the bytes held, so
    // fetch_once won't take such a page for a cut one.
    size = ::fstat(fd, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
    bytes.clear();
    char block[1 << 16];
    while (bytes.size() < limit) {
        ssize_t n = ::read(fd, block, std::min(sizeof block, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop like the end of the file does: the bytes read so far are kept
        // and the result is still true.
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

// False only at the end of the file with nothing read. An empty line gives true with an empty
// string, and a last line without a line end is still returned. A carriage return stays in the
// line.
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
    // Without this test, asking for the paths would create a working directory just to delete
    // nothing from it.
    if (work_directory_.empty()) return;
    for (const std::string& path : {response_file_path(), contents_file_path(), links_file_path()})
        std::remove(path.c_str());
}

// May be called more than once: the cleared directory name makes a second call do nothing, and a
// later fetch would make a new directory.
void Spider::end_run() {
    if (work_directory_.empty()) return;
    for (TemporaryId& id : work_temporaries_) {
        remove_temporary(id);
        id = 0;
    }
    work_directory_.clear();
}

// The earliest time the server may be asked again. Without an earlier fetch or a delay it is the
// clock's epoch, which is already past, so may_start sees no wait.
Spider::Clock::time_point Spider::next_fetch_time(const ServerRecord& record) const {
    if (!record.last_fetch_time || settings_.delay <= 0) return {};
    return *record.last_fetch_time + std::chrono::seconds(settings_.delay);
}

// One whole fetch with the once-per-URL script: runs it, then reads the response, contents and
// links files into fetch.answer. The contents are read only for status 200, the links for any
// status that came with a response.
void Spider::fetch_once(Fetch& fetch) {
    PageAnswer& answer = fetch.answer;
    answer = PageAnswer{};
    answer.status = FAILED_STATUS;
    std::string prefix = result_prefix();
    // Files left from an earlier URL must go first, or a script that writes nothing would seem to
    // have answered with the old page.
    remove_result_files();
    if (run_spider_script(prefix, fetch.url, fetch) == 0) {
        // Set in advance and cleared once a first line is read, so a missing file and an empty one
        // end in the same failure.
        fetch.failure = "the spider script left no response";
        std::string line;
        FilePtr file(std::fopen(response_file_path().c_str(), "r"));
        if (file && read_result_line(file.get(), line)) {
            fetch.failure.clear();
            answer.status = status_number(line);
            if (answer.status == 200 || (answer.status >= 300 && answer.status <= 399)) {
                // The second line has to be read here even if it is empty, because the "cut" line
                // is looked for directly after it.
                if (!read_result_line(file.get(), answer.second_line)) answer.second_line.clear();
            }
            // A third line "cut SIZE" says the script kept only the start
            // of a longer page.
            if (answer.status == 200 && read_result_line(file.get(), line) && line.compare(0, 3, "cut") == 0) {
                answer.cut = true;
                std::string_view size = trim_spaces(std::string_view(line).substr(3));
                // At most 18 digits are accepted, which always fit a long long, so stoll can't
                // throw. Any other text leaves full_size alone while the page still counts as cut.
                if (!size.empty() && size.find_first_not_of("0123456789") == std::string_view::npos &&
                    size.size() < 19)
                    answer.full_size = std::stoll(std::string(size));
            }
        }
        if (fetch.failure.empty() && answer.status == 200) {
            long long size = -1;
            const std::size_t limit = static_cast<std::size_t>(settings_.page_limit);
            answer.has_contents = read_file_start(contents_file_path(), limit, answer.body, size);
            // The page may be cut a second time here, by page_limit. With a limit of 1000, a
            // contents file of 1200 bytes and a line "cut 5000", the body has 1000 bytes and
            // full_size stays 5000, the larger of the two sizes.
            if (answer.has_contents && size > static_cast<long long>(answer.body.size())) {
                answer.cut = true;
                answer.full_size = std::max(answer.full_size, size);
            }
        }
        if (fetch.failure.empty()) {
            if (FilePtr links{std::fopen(links_file_path().c_str(), "r")}) {
                std::string link;
                while (read_result_line(links.get(), link)) answer.links.push_back(link);
            }
        }
    }
    remove_result_files();
}

// Picks the slot for a fetch: an idle running script that last served the same server, then any
// idle running one, then a slot whose script isn't running. Failing these, slots_.size() stands
// for a slot yet to be added, while fewer than settings_.spiders exist (at least one is allowed).
// No value means all are busy.
std::optional<std::size_t> Spider::free_spider(const ServerRecord* record) const {
    std::optional<std::size_t> running, unstarted;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (slot.fetch) continue;
        if (slot.spider && slot.spider->running()) {
            if (slot.last_record == record) return i;
            if (!running) running = i;
        } else if (!unstarted) {
            unstarted = i;
        }
    }
    if (running) return running;
    if (unstarted) return unstarted;
    if (static_cast<int>(slots_.size()) < std::max(1, settings_.spiders)) return slots_.size();
    return std::nullopt;
}

// A fetch may start when its server has no other fetch under way and its delay has passed. The
// line protocol also needs a free slot; the once-per-URL script needs none.
bool Spider::may_start(const Fetch& fetch) {
    if (fetch.record && (fetch.record->busy || Clock::now() < next_fetch_time(*fetch.record))) return false;
    return !line_protocol() || free_spider(fetch.record).has_value();
}

void Spider::finish(Fetch& fetch) {
    fetch.stage = Fetch::Stage::done;
    if (fetch.record) fetch.record->busy = false;
}

// Call only after may_start returned true for this fetch. On return the fetch may be asked, done,
// or waiting again if its script failed at once.
void Spider::start(const std::shared_ptr<Fetch>& fetch) {
    if (fetch->record) {
        // The delay runs from the start of one fetch to the start of the next, not from the end.
        // With a delay of 5 seconds, a page that took 3 leaves 2 to wait.
        fetch->record->last_fetch_time = Clock::now();
        fetch->record->busy = true;
    }
    ++fetch->tries;
    fetch->started_at = static_cast<long long>(std::time(nullptr));
    fetch->failure.clear();
    if (!line_protocol()) {
        fetch_once(*fetch);
        return finish(*fetch);
    }
    // The working directory is made as for a script run once per URL: a
    // tmpdir that takes none ends the crawl here, at its first fetch, not
    // later when a page must be held there.
    result_directory();
    // Dereferenced without a test: may_start has just found that a slot is to be had.
    std::size_t index = *free_spider(fetch->record);
    if (index == slots_.size()) slots_.push_back(Slot{});
    Slot& slot = slots_[index];
    if (!slot.spider) slot.spider = std::make_unique<LineSpider>();
    slot.last_record = fetch->record;
    PageRequest request{fetch->url, static_cast<std::size_t>(settings_.page_limit), fetch->validators};
    fetch->stage = Fetch::Stage::asked;
    if (spider_request_text(request).empty()) {
        // HTTP has no room for a line end in a request: no server could
        // be asked for this URL.
        fetch->answer = PageAnswer{};
        fetch->answer.status = FAILED_STATUS;
        fetch->failure = "the URL holds a line end";
        return finish(*fetch);
    }
    // Set before the script is started or asked, because failed takes the fetch out of the slot.
    slot.fetch = fetch;
    const auto deadline = Clock::now() + std::chrono::seconds(settings_.spider_time_limit);
    if (!slot.spider->start(spider_script_path()) ||
        !slot.spider->ask(request, static_cast<std::size_t>(settings_.page_limit) + FIELD_ALLOWANCE, deadline))
        failed(index);
}

// Moving the fetch out frees the slot for the next one. Any answer, whatever its status, ends the
// row of failures.
void Spider::answered(std::size_t index) {
    Slot& slot = slots_[index];
    std::shared_ptr<Fetch> fetch = std::move(slot.fetch);
    slot.fetch.reset();
    fetch->answer = slot.spider->take_answer();
    failures_in_a_row_ = 0;
    finish(*fetch);
}

// Takes the fetch out of its slot and either sends it back to waiting for one more try or finishes
// it with FAILED_STATUS. An URL whose script ends early has tries at 1 and is asked again; when
// that fails too, tries is 2 and the page is left out.
void Spider::failed(std::size_t index) {
    Slot& slot = slots_[index];
    std::shared_ptr<Fetch> fetch = std::move(slot.fetch);
    slot.fetch.reset();
    const std::string& problem = slot.spider->problem();
    const LineSpider::Trouble trouble = slot.spider->trouble();
    fetch->failure = problem;
    // Counted over all slots and servers, and for each try, so one URL that fails twice adds 2.
    // Only a call of answered sets it back to 0.
    ++failures_in_a_row_;
    if (failures_in_a_row_ >= SPIDER_FAILURES_TO_GIVE_UP)
        fatal_error("The spider script failed " + std::to_string(failures_in_a_row_) +
                    " times in a row, the last time at \"" + fetch->url + "\" (" + problem + "); the crawl is given up.");
    // A script that ended or answered garbage may have met something
    // passing; one that ran over its time, or could not start, is not asked
    // again.
    const bool again = fetch->tries < 2 &&
                       (trouble == LineSpider::Trouble::ended || trouble == LineSpider::Trouble::garbage);
    if (trouble == LineSpider::Trouble::overdue)
        fetch->warnings.push_back(problem + " for " + fetch->url + " and was stopped.");
    else
        fetch->warnings.push_back(problem + " at " + fetch->url +
                                  (again ? "; it is started again and asked once more." : "; the page is left out."));
    if (again) {
        // Nothing restarts the fetch from here; whoever drives it must call start again.
        // last_fetch_time is kept, so the second try also respects the server's delay.
        fetch->stage = Fetch::Stage::waiting;
        if (fetch->record) fetch->record->busy = false;
        return;
    }
    fetch->answer = PageAnswer{};
    fetch->answer.status = FAILED_STATUS;
    finish(*fetch);
}

int Spider::fetches_under_way() const {
    int count = 0;
    for (const Slot& slot : slots_) count += slot.fetch ? 1 : 0;
    return count;
}

// Waits for the scripts under way until the given time, the nearest deadline or LONGEST_POLL,
// whichever comes first, and deals with what arrived. True means that some fetch left its slot,
// which may also be one sent back to waiting, so callers must look at its stage.
bool Spider::wait(Clock::time_point until) {
    std::vector<pollfd> waits;
    std::vector<std::size_t> slot_of;
    Clock::time_point soonest = until;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].fetch) continue;
        waits.push_back(pollfd{slots_[i].spider->descriptor(), POLLIN, 0});
        // Idle slots aren't polled, so positions in waits and slots_ differ: with slots 0 and 2
        // busy, waits[1] belongs to slot 2.
        slot_of.push_back(i);
        soonest = std::min(soonest, slots_[i].spider->deadline());
    }
    auto now = Clock::now();
    // The cast drops fractions, so a millisecond is added to avoid waking just before the
    // deadline: 2.7 ms left becomes 2, then 3.
    auto timeout = soonest > now ? std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now) + std::chrono::milliseconds(1)
                                 : std::chrono::milliseconds(0);
    timeout = std::min<std::chrono::milliseconds>(timeout, LONGEST_POLL);
    if (waits.empty()) {
        std::this_thread::sleep_for(timeout);
        return false;
    }
    int ready = ::poll(waits.data(), waits.size(), static_cast<int>(timeout.count()));
    // An interrupted poll isn't an error. Nothing is read in that round, but the deadlines below
    // are still checked.
    if (ready < 0 && errno != EINTR) fatal_error(std::string("Couldn't wait for the spider script: ") + std::strerror(errno));
    bool ended = false;
    now = Clock::now();
    for (std::size_t k = 0; k < waits.size(); ++k) {
        std::size_t i = slot_of[k];
        Slot& slot = slots_[i];
        // Any event counts, not just POLLIN, so a script that closed its end is noticed through
        // read_available as well.
        if (ready > 0 && waits[k].revents) {
            LineSpider::Outcome outcome = slot.spider->read_available();
            if (outcome == LineSpider::Outcome::answered) {
                answered(i);
                ended = true;
                // The slot has no fetch any more, so it must not reach the deadline test, where
                // failed would use the missing fetch.
                continue;
            }
            if (outcome == LineSpider::Outcome::failed) {
                failed(i);
                ended = true;
                continue;
            }
        }
        // Reached also after part of an answer was read: a script that keeps sending slowly
        // doesn't gain time.
        if (now >= slot.spider->deadline()) {
            slot.spider->stop_overdue(settings_.spider_time_limit);
            failed(i);
            ended = true;
        }
    }
    return ended;
}

// Drives one fetch to its end, second try included. Other fetches under way go on meanwhile, since
// wait serves all busy slots.
void Spider::fetch_now(const std::shared_ptr<Fetch>& fetch) {
    while (fetch->stage != Fetch::Stage::done) {
        if (fetch->stage == Fetch::Stage::waiting && may_start(*fetch)) {
            start(fetch);
            continue;
        }
        Clock::time_point until = Clock::now() + LONGEST_POLL;
        if (fetch->stage == Fetch::Stage::waiting && fetch->record)
            until = std::min(until, std::max(next_fetch_time(*fetch->record), Clock::now()));
        wait(until);
    }
}

// Collects the Disallow prefixes that apply to this crawler. A group naming ROBOTS_AGENT_NAME
// replaces those of "*": if "*" disallows /a and the named group /b, only /b remains, in whichever
// order the groups stand.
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
            // An agent line after rules opens a new group, while agent lines in a row share one.
            // Once the crawler's own group is over, nothing later can matter and reading stops.
            if (part == Part::rules) {
                if (applies == AppliesTo::this_crawler) return;
                applies = AppliesTo::nobody;
            }
            part = Part::agents;
            // The group already names this crawler, so a "*" line next to that name must not turn
            // it back into a general one.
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
            // An empty Disallow forbids nothing. Storing it as a prefix could match every path.
            if (applies != AppliesTo::nobody && !value.empty()) prefixes.push_back(normalize_path_prefix(value));
        }
    }
}

// Finds the record of the URL's server or makes one, which for an http or https server also
// fetches robots.txt and blocks until that is done. Null when the URL has no scheme. Records are
// held by pointer, so the result stays valid as server_records_ grows.
ServerRecord* Spider::server_for(std::string_view url, std::vector<std::string>* warnings) {
    auto scheme = url_scheme(url);
    if (!scheme) return nullptr;
    for (auto it = server_records_.rbegin(); it != server_records_.rend(); ++it)
        if (same_server((*it)->root, url, settings_.equivalent_servers)) return it->get();

    auto host = url_host(url);
    server_records_.push_back(std::make_unique<ServerRecord>());
    ServerRecord* record = server_records_.back().get();
    record->root = std::string(url.substr(0, host->start + host->length)) + "/";
    if (record->root.compare(0, 4, "http") == 0) {
        auto fetch = std::make_shared<Fetch>();
        fetch->url = record->root + "robots.txt";
        // Tied to the record, so fetching robots.txt counts for the delay and the first page of
        // the server waits its turn after it.
        fetch->record = record;
        fetch_now(fetch);
        // With any other status or an empty body the prefix list stays empty and nothing on the
        // server is disallowed.
        if (fetch->answer.status == 200 && !fetch->answer.body.empty()) {
            std::string& body = fetch->answer.body;
            if (FilePtr file{::fmemopen(body.data(), body.size(), "r")})
                read_robots_rules(file.get(), record->disallow_prefixes);
        }
        if (warnings) warnings->insert(warnings->end(), fetch->warnings.begin(), fetch->warnings.end());
    }
    return record;
}

// A URL without a known server or a path counts as disallowed. Prefixes are compared as plain
// text, so "/tmp" also covers "/tmpfiles/a". The first call for a server may block while its
// robots.txt is fetched.
bool Spider::url_disallowed(std::string_view url, std::vector<std::string>* warnings) {
    ServerRecord* record = server_for(url, warnings);
    std::string_view path = url_path_text(url);
    if (!record || path.empty()) return true;
    for (const std::string& prefix : record->disallow_prefixes)
        if (path.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

}  // namespace fyndo
