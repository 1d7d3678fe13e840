/*
 * Gathers one account's data into a single JSON object: its undeleted chats with their messages,
 * its active permanent memories, its name and email, and the export time. Chats are collected
 * first, in one transaction; the memories come afterwards through permanentMemories.
 */
#include "state/AppStore.h"

namespace zorvy {

Json AppStore::exportAccountData(const LocalAccount& account) const {
    // One transaction: no save lands between a chat and its message rows.
    Json chatList = database_->transaction([&] {
        auto rows = database_->query(
            "SELECT * FROM chats WHERE user_id = ? AND is_deleted = 0 ORDER BY stored_instant(created_at), rowid",
            {account.id});
        Json list = Json::array();
        for (auto& row : rows) {
            // The row is moved from here, so nothing may read it afterwards. The chat then needs
            // readMessageRows before asDictionary, or it would be exported without its messages.
            ChatRecord chat = chatRecord(std::move(row));
            readMessageRows(chat);
            list.push_back(chat.asDictionary());
        }
        return list;
    });

    Json memoryList = Json::array();
    // Passing false leaves forgotten memories out, and 200 is below the 500 that permanentMemories
    // allows, so it is used unchanged.
    for (const auto& memory : permanentMemories(account.id, false, 200)) {
        memoryList.push_back(Json{
            {"key", memory.key},
            {"category", memory.category},
            {"fact", memory.fact},
            {"importance", memory.importance},
            {"created_at", memory.createdAt},
            {"updated_at", memory.updatedAt},
        });
    }
    return Json{
        {"exported_at", now()},
        {"account", Json{{"name", account.fullName()}, {"email", account.email}}},
        {"chats", std::move(chatList)},
        {"permanent_memories", std::move(memoryList)},
    };
}

}  // namespace zorvy
