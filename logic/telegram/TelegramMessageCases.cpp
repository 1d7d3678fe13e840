// Message reading, search, sending and chat action capabilities.
#include "telegram/TelegramTDLibService.h"

namespace zorvy {

std::optional<Json> TelegramTDLibService::runMessageCase(Call&, const std::string&, const Json&,
                                                         std::int64_t) {
    return std::nullopt;
}

}  // namespace zorvy
