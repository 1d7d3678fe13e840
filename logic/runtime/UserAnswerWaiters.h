#pragma once
// The waits of turns on the user's answers. A `OneShot` delivers exactly one value to the
// one turn blocked on it; a `UserAnswerWaiters` table keeps the pending ones under the id of
// the question they answer, grouped by the request id of the turn that asked.
//
// Threads: a table belongs to the runtime's executor and is touched only there. A OneShot is
// thread-safe: the executor resumes it, the turn's worker thread waits on it.
#include "common/Cancellation.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvy {

template <typename T>
class OneShot {
public:
    // Delivers `value`; true for the first call only, later calls change nothing.
    bool resume(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        value_.emplace(std::move(value));
        changed_.notify_all();
        return true;
    }

    // Blocks until resumed and returns the value; nothing when `cancel` (may be null) is
    // cancelled first.
    std::optional<T> wait(const CancellationToken& cancel) {
        CancellationRegistration wake(cancel, [this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return value_.has_value() || (cancel && cancel->isCancelled()); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
};

template <typename T>
class UserAnswerWaiters {
public:
    using Waiter = std::shared_ptr<OneShot<T>>;

    // Registers the wait of the turn `requestId` for the question `id`; returns the one-shot
    // the turn blocks on. An id already present is replaced (its old waiter is not resumed).
    Waiter add(const std::string& requestId, const std::string& id) {
        auto waiter = std::make_shared<OneShot<T>>();
        entries_[id] = Entry{requestId, waiter};
        return waiter;
    }

    // Removes the wait for `id` and resumes it with `value`; false when there was none.
    bool resume(const std::string& id, T value) {
        auto it = entries_.find(id);
        if (it == entries_.end()) return false;
        Waiter waiter = std::move(it->second.waiter);
        entries_.erase(it);
        waiter->resume(std::move(value));
        return true;
    }

    // Removes and resumes with `value` every wait of the turn `requestId`, leaving the waits
    // of other turns in place. Returns how many were resumed.
    std::size_t releaseRequest(const std::string& requestId, const T& value) {
        std::vector<Waiter> released;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.requestId == requestId) {
                released.push_back(std::move(it->second.waiter));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& waiter : released) waiter->resume(value);
        return released.size();
    }

    // Removes and resumes with `value` every wait.
    void releaseAll(const T& value) {
        auto entries = std::exchange(entries_, {});
        for (auto& [id, entry] : entries) entry.waiter->resume(value);
    }

    // Forgets the wait for `id` without resuming it (its turn stopped waiting).
    void remove(const std::string& id) { entries_.erase(id); }

    bool contains(const std::string& id) const { return entries_.count(id) != 0; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string requestId;
        Waiter waiter;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace zorvy
