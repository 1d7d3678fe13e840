#include "goals/QuestsChanged.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zorvy::QuestsChanged {

struct Entry {
    std::function<void()> observer;
    // Held while the observer runs and while the subscription ends; recursive so an
    // observer may end its own subscription or post again.
    std::recursive_mutex callGuard;
    bool active = true;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: posts may come from exiting threads
    return *r;
}

}  // namespace

void Subscription::reset() {
    if (!entry_) return;
    {
        std::lock_guard call(entry_->callGuard);
        entry_->active = false;
    }
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        std::erase(r.entries, entry_);
    }
    entry_.reset();
}

Subscription observe(std::function<void()> observer) {
    auto entry = std::make_shared<Entry>();
    entry->observer = std::move(observer);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries.push_back(entry);
    return Subscription(std::move(entry));
}

void post() {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        snapshot = r.entries;
    }
    for (const auto& entry : snapshot) {
        std::lock_guard call(entry->callGuard);
        if (!entry->active) continue;
        try {
            entry->observer();
        } catch (...) {
        }
    }
}

}  // namespace zorvy::QuestsChanged
