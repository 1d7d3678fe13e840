#pragma once
// The change notice "zorvyQuestsChanged": a process-wide list of observers that the goals
// store calls after each of its writes (after the commit where there is a transaction).
//
// Threads: `post` calls every observer synchronously on the posting thread, one after the
// other; observers that update an interface move to its thread themselves. Observing and
// ending a subscription may happen on any thread; once a subscription has ended (its
// destructor or `reset` returned), its observer is never called again.
#include <functional>
#include <memory>
#include <string_view>

namespace zorvy {

inline constexpr std::string_view zorvyQuestsChanged = "zorvyQuestsChanged";

namespace QuestsChanged {

struct Entry;

// Keeps one observer registered while it lives. Movable, not copyable.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            entry_ = std::move(other.entry_);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    // Unregisters the observer, waiting for a call of it that runs on another thread.
    void reset();
    bool active() const { return entry_ != nullptr; }

private:
    std::shared_ptr<Entry> entry_;
};

// Registers `observer` (called with no arguments) until the returned subscription ends.
[[nodiscard]] Subscription observe(std::function<void()> observer);

// Calls every registered observer once. An exception of an observer is dropped, so one
// observer never keeps the others from hearing the change.
void post();

}  // namespace QuestsChanged
}  // namespace zorvy
