#pragma once
// Which earlier messages of a chat go to the model, whether the latest user message
// continues the previous exchange, and which short text describes the request for choosing
// tools. Pure functions of the message list; the sixteen patterns are compiled once,
// thread-safely, and shared.
#include "model/ModelServiceTypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct PromptTurnSelection {
    bool isFollowUp = false;                  // the latest user message continues the exchange
    std::vector<ModelMessage> modelMessages;  // cleaned conversation up to the latest user message
    std::string routingText;                  // the request as tool routing reads it
    std::vector<std::string> recentUserMessages;
    std::string memory;  // always empty

    bool operator==(const PromptTurnSelection&) const = default;
};

namespace PromptContextPolicy {

inline constexpr std::size_t maxContextMessages = 8;
inline constexpr std::size_t maxRoutingAssistantCharacters = 700;
inline constexpr std::size_t maxRoutingLatestCharacters = 4000;
// "\n[…older content shortened…]\n" (29 characters).
extern const std::string_view shorteningMarker;

// The selection for `messages` (oldest first, the new user message last). `memory` is not
// carried into the selection. Never fails.
PromptTurnSelection selectTurn(const std::vector<ModelMessage>& messages, std::string_view memory);

// True when `latest` reads as a contextual follow-up to the exchange whose last assistant
// text is `previousAssistant` (empty when there is none).
bool isContextualFollowUp(std::string_view latest, std::string_view previousAssistant);

// `text` unchanged, or, when limit >= 120 and it has more than `limit` characters, its first
// and last (limit - 40) / 2 characters around the shortening marker.
std::string compact(std::string_view text, std::size_t limit);

std::vector<ModelMessage> selectedMessages(const std::vector<ModelMessage>& messages);
std::string routingText(const std::vector<ModelMessage>& messages);
// Always the empty text.
std::string memoryForTurn(std::string_view memory, const std::vector<ModelMessage>& messages);

}  // namespace PromptContextPolicy
}  // namespace zorvy
