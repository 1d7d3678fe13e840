// Group and channel administration, account, privacy, folder, session, bot, sticker, translation
// and presence capabilities.
#include "telegram/TelegramTDLibService.h"

namespace zorvy {

std::optional<Json> TelegramTDLibService::runAdministrationCase(Call&, const std::string&, const Json&,
                                                                std::int64_t) {
    return std::nullopt;
}

}  // namespace zorvy
