// sources/spider_process.h — one spider script that speaks the line protocol
// (spider_protocol.h): started once under perl, without a shell, and asked
// for one page at a time over a socket that is its standard input and
// output.  Its standard error is the crawler's.
#pragma once

#include "sources/spider_protocol.h"
#include "support/temporaries.h"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

namespace fyndo {

class LineSpider {
public:
    using Clock = std::chrono::steady_clock;

    LineSpider() = default;
    // Stops the script (SIGKILL) and reaps it when it runs.
    ~LineSpider();
    LineSpider(const LineSpider&) = delete;
    LineSpider& operator=(const LineSpider&) = delete;

    bool running() const { return pid_ > 0; }
    // Whether a request was sent and its answer is not read yet.
    bool busy() const { return busy_; }
    // The socket to wait on while busy.
    int descriptor() const { return fd_; }
    Clock::time_point deadline() const { return deadline_; }

    // Starts "perl SCRIPT --lines" unless it runs; false when it cannot be
    // started (problem() tells why).
    bool start(const std::string& script);
    // Sends the request, whose answer must come by the deadline; false when
    // the request cannot be sent (problem() tells why; the script is then
    // stopped).
    bool ask(const PageRequest& request, std::size_t field_limit, Clock::time_point deadline);

    enum class Outcome { waiting, answered, failed };
    // Reads what the script wrote (never blocks).  `answered`: take the
    // answer; `failed`: the script ended, answered garbage or wrote when
    // nothing was asked, and was stopped (problem() tells why).
    Outcome read_available();
    // Stops the script because its answer is overdue.
    void stop_overdue(int seconds);
    PageAnswer take_answer();
    // What went wrong, in words and in kind.
    const std::string& problem() const { return problem_; }
    enum class Trouble { none, not_started, ended, garbage, overdue };
    Trouble trouble() const { return trouble_; }

private:
    // Kills (when `kill_it`) and reaps the script; the reason of its end
    // goes into problem() when it ended on its own.
    void stop(bool kill_it);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::unique_ptr<HelperProcess> helper_;
    bool busy_ = false;
    Clock::time_point deadline_{};
    std::unique_ptr<AnswerReader> reader_;
    std::string problem_;
    Trouble trouble_ = Trouble::none;
    // Sets what went wrong.
    void fail(Trouble trouble, std::string problem);
};

}  // namespace fyndo
