// support/ordered_work.cpp — work on a few threads, steps in hand-over order.
#include "support/ordered_work.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace fyndo {

// Runs pieces of work on a pool of threads while the owner's thread runs their steps in hand-over
// order. A piece sits in two queues: workers pull it from to_do_ in whatever order they get to it,
// and the owner takes it from waiting_, sleeping until it is done. The mutex covers to_do_,
// stopping_ and a piece's error and done; waiting_ and window_ belong to the owner's thread and
// need no lock. The run_in_order functions wrap this for numbered pieces, handing over each one
// and then calling finish().
int available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This fails, for one, when the kernel's processor mask is larger than cpu_set_t; the answer
    // is then 1.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

OrderedWork::OrderedWork(int threads, std::size_t window) : window_(window < 1 ? 1 : window) {
    if (threads < 1) threads = 1;
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int n = 0; n < threads; ++n) {
        try {
            threads_.emplace_back([this, n] { run_worker(n); });
        } catch (const std::system_error&) {
            // No room for another thread (an address-space limit, say): the
            // work goes on with those there are, or on the caller's thread
            // in its turn when there is none.  What the steps see is the
            // same.
            break;
        }
    }
}

OrderedWork::~OrderedWork() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Only pieces not yet started are dropped; join() below still waits for those running.
        to_do_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void OrderedWork::run_worker(int worker) {
    for (;;) {
        std::shared_ptr<Piece> piece;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_ready_.wait(lock, [this] { return stopping_ || !to_do_.empty(); });
            if (stopping_) return;
            piece = std::move(to_do_.front());
            to_do_.pop_front();
        }
        std::exception_ptr error;
        try {
            piece->work(worker);
        } catch (...) {
            error = std::current_exception();
        }
        {
            // done is set under the lock so that take_oldest() cannot miss the notification
            // between testing done and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            piece->error = error;
            piece->done = true;
        }
        piece_done_.notify_all();
    }
}

void OrderedWork::add(std::function<void(int worker)> work, std::function<void()> then) {
    auto piece = std::make_shared<Piece>();
    piece->work = std::move(work);
    piece->then = std::move(then);
    if (!threads_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            to_do_.push_back(piece);
        }
        work_ready_.notify_one();
    }
    // With a window of 2, the third piece handed over makes three waiting, so the oldest step runs
    // before add() returns.
    waiting_.push_back(std::move(piece));
    while (waiting_.size() > window_) take_oldest();
}

void OrderedWork::add(std::function<void()> then) {
    // A step may run at once only when nothing handed over earlier still waits.
    if (waiting_.empty()) return then();
    auto piece = std::make_shared<Piece>();
    piece->then = std::move(then);
    piece->done = true;
    waiting_.push_back(std::move(piece));
}

void OrderedWork::finish() {
    while (!waiting_.empty()) take_oldest();
}

void OrderedWork::take_oldest() {
    std::shared_ptr<Piece> piece = std::move(waiting_.front());
    waiting_.pop_front();
    // Without workers nothing else would set done, and the wait below would never end.
    if (threads_.empty() && !piece->done) {
        try {
            piece->work(0);
        } catch (...) {
            piece->error = std::current_exception();
        }
        piece->done = true;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        piece_done_.wait(lock, [&piece] { return piece->done; });
    }
    try {
        if (piece->error) std::rethrow_exception(piece->error);
        piece->then();
    } catch (...) {
        drop_all();
        throw;
    }
}

// A worker in the middle of a dropped piece holds its own shared_ptr, so the piece outlives both
// queues.
void OrderedWork::drop_all() {
    waiting_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    to_do_.clear();
}

void run_in_order(int threads, std::size_t count, std::size_t window,
                  const std::function<void(std::size_t, int)>& work, const std::function<void(std::size_t)>& then) {
    if (threads <= 1 || count <= 1) {
        for (std::size_t piece = 0; piece < count; ++piece) {
            work(piece, 0);
            then(piece);
        }
        return;
    }
    // No more threads than pieces: 8 threads for 3 pieces starts 3.
    OrderedWork pieces(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), count)), window);
    for (std::size_t piece = 0; piece < count; ++piece)
        pieces.add([&work, piece](int worker) { work(piece, worker); }, [&then, piece] { then(piece); });
    // Needed before pieces goes out of scope, as its destructor drops waiting steps without
    // running them.
    pieces.finish();
}

}  // namespace fyndo

namespace fyndo {

void run_in_order(OrderedWork* on, int threads, std::size_t count, std::size_t window,
                  const std::function<void(std::size_t, int)>& work, const std::function<void(std::size_t)>& then) {
    if (!on || on->threads() <= 1 || count <= 1) return run_in_order(threads, count, window, work, then);
    // The new window stays in force on the shared pool after this call.
    on->set_window(window);
    for (std::size_t piece = 0; piece < count; ++piece)
        on->add([&work, piece](int worker) { work(piece, worker); }, [&then, piece] { then(piece); });
    on->finish();
}

}  // namespace fyndo
