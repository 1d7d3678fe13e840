// Collecting the updates of one type (and chat) over a short window.
#include "telegram/TelegramTDLibService.h"
#include "telegram/TDJsonValues.h"

#include <algorithm>

namespace zorvy {

// Works in two passes: it first takes matches from queuedUpdates_, then polls the client until the
// deadline. An early match does not end the wait, so the call lasts the whole window unless
// throwIfCancelled leaves it by an exception.
std::vector<Json> TelegramTDLibService::collectUpdates(Call& call, double seconds, const std::string& type,
                                                       std::optional<std::int64_t> chatId) {
    auto matches = [&](const Json& update) {
        if (JSONText::string(update, "@type") != type) return false;
        if (!chatId) return true;
        // A numeric chat_id at the top decides alone. The nested message is read only when that
        // one is missing or not a number.
        if (auto top = update.find("chat_id"); top != update.end() && top->is_number())
            return tdInteger(*top) == chatId;
        if (auto message = update.find("message"); message != update.end() && message->is_object()) {
            if (auto inner = message->find("chat_id"); inner != message->end() && inner->is_number())
                return tdInteger(*inner) == chatId;
        }
        return false;
    };
    // Even 0 or a negative number of seconds polls for a quarter second.
    const auto deadline = clock_.now() + durationFromSeconds(std::max(seconds, 0.25));
    std::vector<Json> result;
    // Updates that do not match go back in their old order.
    std::deque<Json> kept;
    for (Json& update : queuedUpdates_) {
        if (matches(update))
            result.push_back(std::move(update));
        else
            kept.push_back(std::move(update));
    }
    queuedUpdates_ = std::move(kept);
    for (;;) {
        const auto now = clock_.now();
        if (now >= deadline) return result;
        const double left = std::chrono::duration<double>(deadline - now).count();
        // Waits are cut to half a second so the cancellation check below runs between them; with
        // 0.2 s left, 0.2 s is asked for.
        const char* received = functions_.receive(client_, std::min(left, 0.5));
        if (received) {
            // Text that does not parse to an object is dropped.
            std::optional<Json> parsed = JSONText::parse(std::string_view(received));
            if (parsed && parsed->is_object()) {
                if (matches(*parsed))
                    result.push_back(std::move(*parsed));
                else
                    enqueue(std::move(*parsed));
            }
        }
        throwIfCancelled(call);
    }
}

}  // namespace zorvy
