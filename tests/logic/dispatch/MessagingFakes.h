/*
 * Stands in for the two messaging services by returning preset values and keeping a record of the
 * calls. A test fills the answers and failure texts before a call and reads the recorded vectors
 * afterwards; a non-empty failure text makes the matching method throw std::runtime_error. Limits
 * are recorded but not applied, so any shortening seen in a result was done by the caller.
 */
#pragma once
// Scripted Telegram and Instagram clients for the dispatcher's messaging tests: they answer
// from lists set by the test, count their requests and can fail.
#include "dispatch/MessagingClients.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorvy::testing {

class ScriptedTelegram final : public dispatch::TelegramMessaging {
public:
    std::string listDialogsJSON(int limit) override {
        // Recorded before the failure check, so a failed request still counts.
        limits.push_back(limit);
        if (!failure.empty()) throw std::runtime_error(failure);
        return dialogsJSON;
    }
    std::string executeCapabilityJSON(const std::string& capability, const std::string& argumentsJSON) override {
        runs.emplace_back(capability, argumentsJSON);
        // Separate from failure, so listing the dialogs can succeed while running a capability
        // fails.
        if (!runFailure.empty()) throw std::runtime_error(runFailure);
        return answer;
    }
    std::string dialogsJSON = "[]";
    std::string failure;  // thrown when not empty
    std::vector<int> limits;
    std::string answer = "{}";
    std::string runFailure;
    std::vector<std::pair<std::string, std::string>> runs;
};

class ScriptedInstagram final : public dispatch::InstagramMessaging {
public:
    std::vector<dispatch::InstagramConversation> conversations(int limit) override {
        limits.push_back(limit);
        if (!failure.empty()) throw std::runtime_error(failure);
        return listed;
    }
    std::vector<dispatch::InstagramMessage> messages(const std::string& conversationId) override {
        // The id is kept even when the read fails, and the same inbox is returned for whichever
        // conversation is asked for.
        read.push_back(conversationId);
        if (!readFailure.empty()) throw std::runtime_error(readFailure);
        return inbox;
    }
    std::string sendText(const std::string& recipientId, const std::string& text) override {
        // Checked before recording, unlike in the other methods, so sent holds successful sends
        // alone.
        if (!sendFailure.empty()) throw std::runtime_error(sendFailure);
        sent.emplace_back(recipientId, text);
        // The size is taken after the append, so the first message gets "mid.1".
        return "mid." + std::to_string(sent.size());
    }
    std::vector<dispatch::InstagramConversation> listed;
    std::string failure;
    std::string sendFailure;
    std::vector<int> limits;
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<dispatch::InstagramMessage> inbox;
    std::string readFailure;
    std::vector<std::string> read;
};

}  // namespace zorvy::testing
