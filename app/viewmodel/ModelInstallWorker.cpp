#include "app/viewmodel/ModelInstallWorker.h"

#include <QMetaObject>

#include <utility>

namespace zorvy {

ModelInstallWorker::ModelInstallWorker(QObject* context, Operation operation, ProgressHandler onProgress,
                                       InstalledHandler onInstalled, FailedHandler onFailed)
    : state_(std::make_shared<State>()) {
    state_->onProgress = std::move(onProgress);
    state_->onInstalled = std::move(onInstalled);
    state_->onFailed = std::move(onFailed);
    worker_ = std::thread(&ModelInstallWorker::run, state_, context, std::move(operation));
}

ModelInstallWorker::~ModelInstallWorker() {
    state_->detached = true;
    state_->cancellation.cancel();
    if (worker_.joinable()) worker_.join();
}

void ModelInstallWorker::run(std::shared_ptr<State> state, QObject* context, Operation operation) {
    const ProgressCallback report = [&state, context](const ModelInstallProgress& progress) {
        std::lock_guard lock(state->mutex);
        auto& reports = state->reports;
        if (!reports.empty() && reports.back().phase == progress.phase &&
            reports.back().currentFile == progress.currentFile) {
            reports.back() = progress;
        } else {
            reports.push_back(progress);
        }
        postLocked(*state, state, context);
    };
    std::optional<std::filesystem::path> installed;
    std::optional<RuntimeFailure> failure;
    try {
        installed = operation(report, state->cancellation);
    } catch (...) {
        failure = runtimeFailure(std::current_exception());
    }
    std::lock_guard lock(state->mutex);
    state->installed = std::move(installed);
    state->failure = std::move(failure);
    state->ended = true;
    postLocked(*state, state, context);
}

void ModelInstallWorker::postLocked(State& state, const std::shared_ptr<State>& shared, QObject* context) {
    if (state.drainPosted) return;
    state.drainPosted = true;
    QMetaObject::invokeMethod(context, [shared] { drain(shared); }, Qt::QueuedConnection);
}

void ModelInstallWorker::drain(const std::shared_ptr<State>& state) {
    std::deque<ModelInstallProgress> reports;
    bool ended = false;
    {
        std::lock_guard lock(state->mutex);
        state->drainPosted = false;
        reports.swap(state->reports);
        ended = state->ended && !state->endDelivered;
        if (ended) state->endDelivered = true;
    }
    for (const auto& progress : reports) {
        if (state->detached) return;
        state->onProgress(progress);
    }
    if (!ended || state->detached) return;
    if (state->installed) {
        state->onInstalled(*state->installed);
    } else {
        state->onFailed(state->failure.value_or(RuntimeFailure{}));
    }
}

}  // namespace zorvy
