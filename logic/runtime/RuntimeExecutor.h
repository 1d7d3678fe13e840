#pragma once
// A serial executor: one thread that runs posted jobs one at a time, in posting order. It is
// the runtime's actor: the runtime's state is touched only by jobs on this thread.
//
// `post` and `call` never wait for the job; `run` (for worker threads that are not the
// executor's own) posts a job and waits for its result. A job must never wait on the
// executor itself (`run` from a job throws std::logic_error instead of deadlocking).
// Destruction runs the jobs already posted, then joins the thread; jobs posted after
// `stop()` are dropped (their futures report broken_promise).
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace zorvy {

class RuntimeExecutor {
public:
    RuntimeExecutor();
    ~RuntimeExecutor();
    RuntimeExecutor(const RuntimeExecutor&) = delete;
    RuntimeExecutor& operator=(const RuntimeExecutor&) = delete;

    // Queues `job`; returns false (dropping it) once the executor is stopping.
    bool post(std::function<void()> job);

    // Queues `job` and returns the future of its result (or of the exception it throws).
    template <typename F>
    auto call(F job) -> std::future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        auto future = task->get_future();
        post([task] { (*task)(); });
        return future;
    }

    // Runs `job` on the executor and waits for its result; rethrows its exception. For
    // threads other than the executor's own.
    template <typename F>
    auto run(F job) -> std::invoke_result_t<F&> {
        if (isCurrent()) throw std::logic_error("RuntimeExecutor::run called on its own thread");
        return call(std::move(job)).get();
    }

    // True on the executor's thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs what is queued, refuses new jobs and joins the thread. Idempotent; not from a job.
    void stop();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zorvy
