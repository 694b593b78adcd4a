/*
 * Runs submitted callables on a fixed set of threads and hands back their results as futures.
 * Submit queues a task under the mutex and wakes one worker, and Work takes it out and runs it
 * with the lock released. Destruction lets the workers finish what is queued before joining them.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace merging {

// Worker threads that take tasks in the order given. With no worker, a task runs when it is
// given, so a small merge starts no thread at all.
class TaskPool {
  public:
    explicit TaskPool(unsigned workers) {
        for (unsigned i = 0; i < workers; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~TaskPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    // The workers hold this pool's address, so it must stay where it was built.
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    bool Inline() const { return threads_.empty(); }

    template <class F>
    auto Submit(F f) -> std::future<decltype(f())> {
        if (threads_.empty()) {
            std::promise<decltype(f())> done;
            // An exception from f leaves through Submit here; on a worker it is kept in the future
            // instead.
            done.set_value(f());
            return done.get_future();
        }
        // std::function needs a copyable callable and a packaged_task can only be moved, so the
        // queue holds a shared pointer to it.
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto future = task->get_future();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

  private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
                // Checked instead of done_, so tasks queued before shutdown still run and their
                // futures become ready.
                if (queue_.empty())
                    return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace merging
