// support/ordered_work.h — work done on a few threads, taken back in the
// order it was handed over.
//
// The caller hands over pieces of work, each with a step to run once it is
// done, and steps alone (a message to print, say).  The work runs on the
// worker threads in any order; every step runs on the caller's thread, in
// the order of hand-over, each after the work handed over with it.  So
// whatever the steps print comes out exactly as if everything had run one
// piece after another on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fyndo {

// The processors this process may run on (its affinity mask), at least 1.
int available_processors();

class OrderedWork {
public:
    // Work runs on `threads` threads (on as many as can be started: with
    // none, each piece's work runs on this thread in its turn); at most
    // `window` pieces wait for their step (hand-over runs the oldest steps
    // to stay within it).
    OrderedWork(int threads, std::size_t window);
    // Stops the threads; what was not taken back is dropped.
    ~OrderedWork();
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Hands over `work`, run on a worker thread with the number of that
    // thread (0 to threads - 1), and `then`, run on this thread after the
    // steps handed over before it.  An exception thrown by the work is
    // thrown again here, in place of its step, when its turn comes.
    void add(std::function<void(int worker)> work, std::function<void()> then);
    // A step with no work.
    void add(std::function<void()> then);
    // Runs every step still waiting, in order.  After an exception from a
    // piece of work or a step, the later steps are dropped, never run.
    void finish();
    // The pieces that may wait for their step from now on.
    void set_window(std::size_t window) { window_ = window < 1 ? 1 : window; }
    // The threads the work runs on (0: the caller's own).
    int threads() const { return static_cast<int>(threads_.size()); }

private:
    struct Piece {
        std::function<void(int)> work;
        std::function<void()> then;
        std::exception_ptr error;
        bool done = false;
    };
    void run_worker(int worker);
    void take_oldest();
    void drop_all();

    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable piece_done_;
    std::deque<std::shared_ptr<Piece>> to_do_;    // shared with the workers
    std::deque<std::shared_ptr<Piece>> waiting_;  // this thread's, in hand-over order
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Runs work(piece, worker) for the pieces 0 to count - 1 on `threads`
// threads, and then(piece) on this thread in piece order, each after its
// piece's work, with at most `window` pieces done and waiting; with one
// thread, each piece's work and step run here, one piece after another.
void run_in_order(int threads, std::size_t count, std::size_t window,
                  const std::function<void(std::size_t piece, int worker)>& work,
                  const std::function<void(std::size_t piece)>& then);
// The same on the threads of `on` when it is given (threads that did
// other work before: what they freed is at hand for these pieces), with
// that window; `on` is finished afterwards.
void run_in_order(OrderedWork* on, int threads, std::size_t count, std::size_t window,
                  const std::function<void(std::size_t piece, int worker)>& work,
                  const std::function<void(std::size_t piece)>& then);

}  // namespace fyndo
