// Any status and body the Instagram or Microsoft Graph API sends must be read as an object or
// fail with the client's own error, never crash; the conversation and message shaping of any
// answer object keeps its promises (no empty participant id or name, newest first; no empty
// message text). Input: two bytes of status, then the body; the body also serves as the
// stored credential and as every participant lookup's answer.
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkInstagram(const zorvy::Json& answer) {
    using zorvy::apps::InstagramService;
    const zorvy::Json credential = answer;
    const auto lookup = [&](const std::string& id) -> std::optional<zorvy::Json> {
        if (id.empty()) std::abort();
        if (id.size() % 2) return std::nullopt;
        return answer;
    };
    const auto conversations = InstagramService::conversationsFromAnswer(answer, credential, lookup);
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        if (conversations[i].participantId.empty() || conversations[i].name.empty()) std::abort();
        if (i > 0 && conversations[i - 1].updatedAt < conversations[i].updatedAt) std::abort();
    }
    for (const auto& message : InstagramService::messagesFromAnswer(answer))
        if (message.text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int status = (data[0] << 8 | data[1]) % 700;
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

    try {
        const zorvy::Json answer = zorvy::apps::InstagramService::answerObject(status, body);
        if (!answer.is_object()) std::abort();
        checkInstagram(answer);
    } catch (const zorvy::apps::InstagramIntegrationError&) {
    }
    for (const auto read : {&zorvy::apps::MicrosoftGraphService::graphAnswer,
                            &zorvy::apps::MicrosoftGraphService::tokenAnswer}) {
        try {
            if (!read(status, body).is_object()) std::abort();
        } catch (const zorvy::apps::MicrosoftGraphError& error) {
            if (std::string(error.what()).empty()) std::abort();
        }
    }
    return 0;
}
