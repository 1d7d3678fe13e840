#pragma once
// Runs one blocking model installation (normally `ModelInstaller::download`) on a worker
// thread of its own and hands its progress and its outcome to `context`'s thread.
//
// Progress reports are queued in order; a report that differs from the last queued one
// only in its byte counts replaces it, so every phase and file change reaches the
// interface while a fast transfer does not flood it. The first report of a burst posts
// one drain. The outcome (the installed folder, or the failure) is delivered once, after
// the last report.
//
// Made, used and destroyed on `context`'s thread. The destructor cancels the operation
// (through the `ModelCancellation` it was given), joins the worker and delivers nothing
// more.
#include "app/viewmodel/RuntimeCalls.h"
#include "model/ModelDownload.h"
#include "model/ModelInstallProgress.h"

#include <QObject>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zorvy {

class ModelInstallWorker {
public:
    using ProgressCallback = std::function<void(const ModelInstallProgress&)>;
    // Runs on the worker: reports to `progress` (on the worker) and gives the installed folder.
    using Operation = std::function<std::filesystem::path(const ProgressCallback& progress,
                                                          const ModelCancellation& cancellation)>;
    using ProgressHandler = std::function<void(const ModelInstallProgress&)>;
    using InstalledHandler = std::function<void(const std::filesystem::path&)>;
    using FailedHandler = std::function<void(const RuntimeFailure&)>;

    // Starts the worker at once.
    ModelInstallWorker(QObject* context, Operation operation, ProgressHandler onProgress,
                       InstalledHandler onInstalled, FailedHandler onFailed);
    ~ModelInstallWorker();
    ModelInstallWorker(const ModelInstallWorker&) = delete;
    ModelInstallWorker& operator=(const ModelInstallWorker&) = delete;

private:
    struct State {
        std::mutex mutex;
        std::deque<ModelInstallProgress> reports;
        bool drainPosted = false;
        std::optional<std::filesystem::path> installed;
        std::optional<RuntimeFailure> failure;
        bool ended = false;
        bool endDelivered = false;
        bool detached = false;  // interface thread only
        ModelCancellation cancellation;
        ProgressHandler onProgress;
        InstalledHandler onInstalled;
        FailedHandler onFailed;
    };

    static void run(std::shared_ptr<State> state, QObject* context, Operation operation);
    static void postLocked(State& state, const std::shared_ptr<State>& shared, QObject* context);
    static void drain(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

}  // namespace zorvy
