#pragma once
// A one-way stop signal shared by reference between the code that asks for a stop and the
// code that honours it. Thread-safe; a flag never goes back to not cancelled.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace zorvy {

class CancellationFlag {
public:
    CancellationFlag() = default;
    CancellationFlag(const CancellationFlag&) = delete;
    CancellationFlag& operator=(const CancellationFlag&) = delete;

    // Sets the flag and runs every registered callback once, on the calling thread, outside
    // the flag's lock. Later calls do nothing.
    void cancel() {
        std::map<std::uint64_t, std::function<void()>> callbacks;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            running_ = true;
            runner_ = std::this_thread::get_id();
            callbacks.swap(callbacks_);
        }
        for (auto& [id, callback] : callbacks) callback();
        std::lock_guard lock(mutex_);
        running_ = false;
        finished_.notify_all();
    }

    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Registers `callback` to run when the flag is cancelled; runs it at once on this thread
    // when it already is (and then returns 0). Returns a handle for `removeCallback`.
    std::uint64_t onCancel(std::function<void()> callback) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                const std::uint64_t id = ++nextId_;
                callbacks_.emplace(id, std::move(callback));
                return id;
            }
        }
        callback();
        return 0;
    }

    // Forgets a callback. When `cancel()` is running the callbacks on another thread, waits
    // until they have all returned, so what a callback refers to may be destroyed afterwards.
    // Handle 0 is ignored.
    void removeCallback(std::uint64_t id) {
        if (id == 0) return;
        std::unique_lock lock(mutex_);
        callbacks_.erase(id);
        finished_.wait(lock, [&] { return !running_ || runner_ == std::this_thread::get_id(); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool cancelled_ = false;
    bool running_ = false;
    std::thread::id runner_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
};

using CancellationToken = std::shared_ptr<CancellationFlag>;

// Registers a callback on a flag (which may be null) for the lifetime of this object.
class CancellationRegistration {
public:
    CancellationRegistration(const CancellationToken& flag, std::function<void()> callback) : flag_(flag) {
        if (flag_) id_ = flag_->onCancel(std::move(callback));
    }
    ~CancellationRegistration() {
        if (flag_) flag_->removeCallback(id_);
    }
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

private:
    CancellationToken flag_;
    std::uint64_t id_ = 0;
};

}  // namespace zorvy
