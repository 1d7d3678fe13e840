// Media, file, location, poll, contact, user and chat-management capabilities.
#include "telegram/TelegramTDLibService.h"

namespace zorvy {

std::optional<Json> TelegramTDLibService::runMediaAndContactCase(Call&, const std::string&, const Json&,
                                                                 std::int64_t) {
    return std::nullopt;
}

}  // namespace zorvy
