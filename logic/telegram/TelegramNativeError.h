#pragma once
// The errors of the Telegram client.
#include <stdexcept>
#include <string>

namespace zorvy {

// Every failure the Telegram client detects itself: one message text, which is also what
// the user is shown.
class TelegramNativeError : public std::runtime_error {
public:
    explicit TelegramNativeError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The caller's CancellationToken was cancelled while an operation waited on TDLib or slept.
class TelegramCancelled : public std::runtime_error {
public:
    TelegramCancelled() : std::runtime_error("The Telegram operation was cancelled.") {}
};

}  // namespace zorvy
