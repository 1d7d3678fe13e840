/*
 * One mutex guards the queue and the stop flag, and one condition variable announces a change to
 * either, so each job that post accepts before the stop still reaches the loop.
 */
#include "runtime/RuntimeExecutor.h"

namespace zorvy {

RuntimeExecutor::RuntimeExecutor() : thread_([this] { loop(); }) {}

RuntimeExecutor::~RuntimeExecutor() { stop(); }

bool RuntimeExecutor::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
    changed_.notify_one();
    return true;
}

void RuntimeExecutor::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable() && !isCurrent()) thread_.join();
}

void RuntimeExecutor::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tests the queue, not the flag: a stop with three jobs waiting runs those three
            // before the thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs with the mutex released, so a job can itself post.
        job();
    }
}

}  // namespace zorvy
