#pragma once
// Waits for the runtime's std::futures off the interface thread and hands each outcome to
// its owner on the owner's thread. Each wait runs on this object's own thread pool (never
// the interface thread, never Qt's global pool); the value, or the failure, is posted to
// `owner` and dropped when the owner has gone by then.
//
// Destroy it only after every future it waits on can finish (the runtime cancels and ends
// its work when it is destroyed), since the destructor waits for the pool.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace zorvy {

// A runtime call that failed: the error's description and the error itself, to test its
// kind with `is<E>()`.
struct RuntimeFailure {
    QString description;
    std::exception_ptr error;

    template <class E>
    bool is() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

RuntimeFailure runtimeFailure(std::exception_ptr error);

class RuntimeCalls {
public:
    // Posts to `owner` (on its thread); `threads` waits may block at a time. Made and
    // destroyed on the owner's thread.
    explicit RuntimeCalls(QObject* owner, int threads = 4);
    ~RuntimeCalls();
    RuntimeCalls(const RuntimeCalls&) = delete;
    RuntimeCalls& operator=(const RuntimeCalls&) = delete;

    // Calls `onValue(value)` (or `onValue()` for a void future) or `onFailure(failure)`
    // on the owner's thread once `future` is ready, unless the owner is gone.
    template <class T, class OnValue, class OnFailure>
    void whenReady(std::future<T> future, OnValue onValue, OnFailure onFailure) {
        auto shared = std::make_shared<std::future<T>>(std::move(future));
        QPointer<QObject> owner = owner_;
        undelivered_.fetch_add(1);
        start([this, shared, owner, onValue = std::move(onValue), onFailure = std::move(onFailure)]() mutable {
            std::function<void()> deliver;
            try {
                if constexpr (std::is_void_v<T>) {
                    shared->get();
                    deliver = [onValue = std::move(onValue)]() mutable { onValue(); };
                } else {
                    deliver = [onValue = std::move(onValue), value = shared->get()]() mutable { onValue(std::move(value)); };
                }
            } catch (...) {
                deliver = [onFailure = std::move(onFailure), failure = runtimeFailure(std::current_exception())]() mutable {
                    onFailure(failure);
                };
            }
            // Posted to the relay, which outlives every wait; the owner is tested on its own
            // thread, where it cannot be destroyed meanwhile.
            QMetaObject::invokeMethod(
                relay_.get(),
                [this, owner, deliver = std::move(deliver)]() mutable {
                    const Delivered delivered{undelivered_};
                    if (owner) deliver();
                },
                Qt::QueuedConnection);
        });
    }

    // Waits whose outcome has not been delivered yet: still waiting, or posted to the owner's
    // thread and not yet handed over (the relay runs each delivery there, so a delivery
    // that starts another wait counts until that one has started).
    int activeWaits() const { return undelivered_.load(); }

private:
    struct Delivered {
        std::atomic<int>& count;
        ~Delivered() { count.fetch_sub(1); }
    };
    void start(std::function<void()> job);

    QPointer<QObject> owner_;
    std::atomic<int> undelivered_{0};  // outlives the relay, whose deliveries count it down
    std::unique_ptr<QObject> relay_;   // on the owner's thread
    QThreadPool pool_;
};

}  // namespace zorvy
