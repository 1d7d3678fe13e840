#pragma once
// Paging through a chat's history: newest first, at most 20 pages, each message once.
#include "common/JSONText.h"
#include "telegram/TDJsonValues.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace zorvy::TelegramHistoryPager {

// Fetches pages with `fetch(fromMessageId, pageSize)` (the first from id 0) until `limit`
// messages are collected, 20 pages were fetched, a page is empty or a page adds nothing
// new. Messages without a numeric "id" and ids seen before are skipped; the next page
// starts at the id of the last message taken. Pages are never trimmed. Rethrows what
// `fetch` throws. Runs on the calling thread.
inline std::vector<Json> collect(int limit,
                                 const std::function<std::vector<Json>(std::int64_t, int)>& fetch) {
    std::vector<Json> result;
    std::set<std::int64_t> seen;
    std::int64_t cursor = 0;
    int pages = 0;
    while (static_cast<long long>(result.size()) < limit && pages < 20) {
        const int size = static_cast<int>(std::min<long long>(limit - static_cast<long long>(result.size()), 100));
        const std::vector<Json> page = fetch(cursor, size);
        if (page.empty()) break;
        bool added = false;
        for (const Json& message : page) {
            auto id = tdInteger(message, "id");
            if (!id || !seen.insert(*id).second) continue;
            result.push_back(message);
            cursor = *id;
            added = true;
        }
        if (!added) break;
        ++pages;
    }
    return result;
}

}  // namespace zorvy::TelegramHistoryPager
