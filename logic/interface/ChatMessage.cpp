#include "interface/ChatMessage.h"

#include "common/Uuid.h"

namespace zorvy {
namespace {

std::vector<std::string> textList(const Json& stored, const char* key) {
    auto it = stored.find(key);
    if (it == stored.end() || !it->is_array()) return {};
    std::vector<std::string> list;
    for (const auto& item : *it) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::optional<std::string> storedText(const Json& stored, const char* key) {
    auto it = stored.find(key);
    if (it == stored.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string_view ChatMessage::roleRawValue(Role role) { return role == Role::assistant ? "assistant" : "user"; }

std::optional<ChatMessage::Role> ChatMessage::roleFromRawValue(std::string_view raw) {
    if (raw == "user") return Role::user;
    if (raw == "assistant") return Role::assistant;
    return std::nullopt;
}

std::optional<ChatMessage> ChatMessage::fromStored(const Json& stored, Instant now) {
    if (!stored.is_object()) return std::nullopt;
    const auto roleText = storedText(stored, "role");
    const auto role = roleText ? roleFromRawValue(*roleText) : std::nullopt;
    if (!role) return std::nullopt;
    auto body = storedText(stored, "text");
    if (!body) body = storedText(stored, "content");
    if (!body) return std::nullopt;

    ChatMessage message;
    message.role = *role;
    message.text = std::move(*body);
    const auto id = storedText(stored, "id");
    if (id && isUuid(*id)) {
        message.id = *id;
        for (auto& c : message.id)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    } else {
        message.id = makeUuid();
    }
    const auto created = storedText(stored, "createdAt");
    const auto instant = created ? AgentDate::parse(*created) : std::nullopt;
    message.createdAt = instant.value_or(now);
    message.imagePaths = textList(stored, "imagePaths");
    message.filePaths = textList(stored, "filePaths");
    return message;
}

Json ChatMessage::storedValue() const {
    const std::string time = AgentDate::isoString(createdAt);
    return Json{{"id", id},
                {"role", std::string(roleRawValue(role))},
                {"content", text},
                {"createdAt", time},
                {"updatedAt", time},
                {"imagePaths", imagePaths},
                {"filePaths", filePaths}};
}

std::vector<ChatMessage> chatMessagesFromStored(const std::vector<Json>& stored, Instant now) {
    std::vector<ChatMessage> messages;
    messages.reserve(stored.size());
    for (const auto& element : stored)
        if (auto message = ChatMessage::fromStored(element, now)) messages.push_back(std::move(*message));
    return messages;
}

std::string chatMessagesJSON(const std::vector<ChatMessage>& messages) {
    Json array = Json::array();
    for (const auto& message : messages) array.push_back(message.storedValue());
    return JSONText::encode(array);
}

}  // namespace zorvy
