// Arbitrary JSON through every capability argument reader, the file finder, the registry's
// normaliser and its authorisation test: nothing throws but the contract error, and the
// readers keep their documented shapes. Input: one JSON text (anything else is skipped).
#include "common/JSONText.h"
#include "telegram/TelegramArguments.h"
#include "telegram/TelegramFunctionRegistry.h"
#include "telegram/TelegramTDLibService.h"
#include "tools/ToolContractError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zorvy;

// Parses the input once and hands the same value to each reader, then to the normaliser under
// every registered function name. Calls cast to void are checked only for not throwing, while the
// others must also meet a size or range. Only the normaliser may throw ToolContractError; an
// exception from any other call escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = JSONText::parse(text);
    if (!parsed) return 0;
    const Json& value = *parsed;
    namespace A = TelegramArguments;

    (void)A::string(&value);
    (void)A::int64(&value);
    (void)A::number(&value);
    (void)A::boolean(&value, true);
    (void)A::unixDate(&value);
    (void)A::stringArray(&value);
    (void)A::int64Array(&value);
    if (TelegramTDLibService::boundedLimit(&value, 20, 100) < 1 || TelegramTDLibService::boundedLimit(&value, 20, 100) > 100)
        std::abort();
    // A value that is no object is wrapped under three argument names, so [1,2] still reaches the
    // object readers, as a member.
    const Json arguments = value.is_object() ? value : Json{{"recipient", value}, {"message_ids", value}, {"path", value}};
    // Holds even when the arguments name no message.
    if (A::messageIDs(arguments).empty()) std::abort();
    (void)A::filePaths(arguments, "/home/fuzz");
    (void)A::username(arguments);
    if (A::searchFilter(arguments, true).size() != 1) std::abort();
    // The sizes here and below are fixed whatever the input holds, so adding or removing a field
    // means changing the number too.
    if (A::administratorRights(arguments).size() != 16) std::abort();
    if (A::chatPermissions(arguments).size() != 15) std::abort();
    (void)A::callbackPayload(arguments);
    if (A::chatFolder(arguments).size() != 16) std::abort();
    if (auto file = A::firstTelegramFile(value); file && !file->contains("id")) std::abort();

    // One function's contract error must not stop the rest, so the try sits inside the loop.
    for (const auto& function : TelegramFunctionRegistry::functions()) {
        try {
            const ToolCall call = TelegramFunctionRegistry::normalize(function.definition.name, arguments);
            if (call.name != "telegram_action") std::abort();
        } catch (const ToolContractError&) {
        }
        (void)TelegramFunctionRegistry::authorizesMutation(function.definition.name, A::string(&value));
    }
    return 0;
}
