#include "app/viewmodel/RuntimeCalls.h"

#include "app/desktop/UiText.h"

#include <QRunnable>

namespace zorvy {

RuntimeFailure runtimeFailure(std::exception_ptr error) {
    RuntimeFailure failure;
    failure.error = error;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // In the interface language where the table has the text (the runtime's errors are
        // English; those meant for the user are marked where they are made).
        failure.description = uiText(e.what());
    } catch (...) {
        failure.description = uiText("The operation failed.");
    }
    return failure;
}

RuntimeCalls::RuntimeCalls(QObject* owner, int threads) : owner_(owner), relay_(std::make_unique<QObject>()) {
    pool_.setMaxThreadCount(threads);
    pool_.setObjectName(QStringLiteral("ai.zorvy.runtime-calls"));
}

RuntimeCalls::~RuntimeCalls() { pool_.waitForDone(); }

void RuntimeCalls::start(std::function<void()> job) { pool_.start(QRunnable::create(std::move(job))); }

}  // namespace zorvy
