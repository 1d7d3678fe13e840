#include "state/AppStore.h"

namespace zorvy {

Json AppStore::exportAccountData(const LocalAccount& account) const {
    auto rows = database_->query(
        "SELECT * FROM chats WHERE user_id = ? AND is_deleted = 0 ORDER BY stored_instant(created_at), rowid",
        {account.id});
    Json chatList = Json::array();
    for (auto& row : rows) chatList.push_back(chatRecord(std::move(row)).asDictionary());

    Json memoryList = Json::array();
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
