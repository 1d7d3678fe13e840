// Any status and body a provider sends must read as an object or fail with
// ConnectedAppError, never crash; the Slack channel filter keeps only objects of the answer,
// in order. Input: two bytes of status, one byte of query length, the query, the body.
#include "apps/ConnectedAppService.h"
#include "apps/ConnectedAppTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int status = (data[0] << 8 | data[1]) % 700;
    const std::size_t queryLength = std::min<std::size_t>(data[2], size - 3);
    const std::string query(reinterpret_cast<const char*>(data + 3), queryLength);
    const std::string body(reinterpret_cast<const char*>(data + 3 + queryLength), size - 3 - queryLength);
    for (zorvy::ExternalApp app : {zorvy::ExternalApp::slack, zorvy::ExternalApp::discord, zorvy::ExternalApp::x}) {
        zorvy::Json answer;
        try {
            answer = zorvy::apps::ConnectedAppService::answerObject(app, status, body);
        } catch (const zorvy::apps::ConnectedAppError&) {
            continue;
        }
        if (!answer.is_object()) std::abort();
        const zorvy::Json kept = zorvy::apps::ConnectedAppTools::slackChannelsMatching(answer, query);
        if (!kept.is_array()) std::abort();
        const auto channels = answer.find("channels");
        const std::size_t available = channels != answer.end() && channels->is_array() ? channels->size() : 0;
        if (kept.size() > available) std::abort();
        for (const auto& channel : kept)
            if (!channel.is_object()) std::abort();
    }
    return 0;
}
