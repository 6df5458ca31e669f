// Ordered work: pieces run on several threads, their steps on the caller's
// thread in the order of hand-over, whatever order the work ends in; an
// error thrown by a piece comes back in its turn and stops the rest.
#include "support/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace fyndo {
namespace {

// A gate the first piece waits at until the other pieces' work has run, so
// the first piece's work ends last.  Every wait is
// bounded: a piece that never comes ends the wait, and the test fails on
// the order instead of hanging.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(OrderedWorkTest, StepsRunInHandOverOrderWhateverOrderTheWorkEnds) {
    std::vector<std::string> said;
    std::vector<int> finished;  // order the work ended in
    std::mutex finished_mutex;
    Gate gate;
    {
        OrderedWork work(3, 16);
        auto piece = [&](int n) {
            work.add(
                [&, n](int worker) {
                    EXPECT_GE(worker, 0);
                    EXPECT_LT(worker, 3);
                    if (n == 0) gate.wait();
                    std::lock_guard<std::mutex> lock(finished_mutex);
                    finished.push_back(n);
                    if (finished.size() == 2 && n != 0) gate.open();  // 1 and 2 both done
                },
                [&, n] { said.push_back("piece " + std::to_string(n)); });
        };
        work.add([&] { said.push_back("before"); });  // nothing waits: runs at once
        EXPECT_EQ(said.size(), 1u);
        piece(0);
        work.add([&] { said.push_back("step"); });
        piece(1);
        piece(2);
        work.finish();
    }
    EXPECT_EQ(said, (std::vector<std::string>{"before", "piece 0", "step", "piece 1", "piece 2"}));
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished.back(), 0);
}

// The window bounds what waits: handing over more runs the oldest steps.
TEST(OrderedWorkTest, HandOverBeyondTheWindowRunsTheOldestSteps) {
    std::vector<int> said;
    OrderedWork work(2, 4);
    for (int n = 0; n < 10; ++n) {
        work.add([](int) {}, [&said, n] { said.push_back(n); });
        EXPECT_GE(static_cast<int>(said.size()), n + 1 - 4);
    }
    work.finish();
    EXPECT_EQ(said, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// An error in the work of piece 3 comes back after the steps of pieces 0 to
// 2, in place of its own step; no later step runs, on finish or after.  The
// same holds for an error thrown by a step.
TEST(OrderedWorkTest, AnErrorComesBackInItsTurnAndDropsWhatFollows) {
    for (bool in_step : {false, true}) {
        std::vector<int> said;
        std::atomic<int> ran{0};
        OrderedWork work(2, 100);
        for (int n = 0; n < 8; ++n)
            work.add(
                [&ran, n, in_step](int) {
                    ++ran;
                    if (n == 3 && !in_step) throw std::runtime_error("piece 3 failed");
                },
                [&said, n, in_step] {
                    if (n == 3 && in_step) throw std::runtime_error("piece 3 failed");
                    said.push_back(n);
                });
        try {
            work.finish();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "piece 3 failed");
        }
        EXPECT_EQ(said, (std::vector<int>{0, 1, 2})) << in_step;
        work.finish();
        EXPECT_EQ(said.size(), 3u);
    }
}

TEST(OrderedWorkTest, AvailableProcessorsIsAtLeastOne) { EXPECT_GE(available_processors(), 1); }

}  // namespace
}  // namespace fyndo
