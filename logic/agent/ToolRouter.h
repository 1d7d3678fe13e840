#pragma once
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"
#include "common/JSONText.h"

#include <memory>
#include <string>

namespace zorvy {

// The tool families the router may hand a call to. A family that is not present claims no
// name, so its calls are refused as unsupported; tool discovery, the memory functions and
// the workday briefing are built into the router.
struct ToolFamilies {
    std::shared_ptr<const FunctionRegistry> office;
    std::shared_ptr<const FunctionRegistry> microsoft;
    std::shared_ptr<const FunctionRegistry> documentIntelligence;
    std::shared_ptr<const ToolNormalizer> files;
    std::shared_ptr<const ToolNormalizer> terminal;
    std::shared_ptr<const ToolFamily> reminders;
    std::shared_ptr<const ToolFamily> quests;
    std::shared_ptr<const ToolNormalizer> calendar;
    std::shared_ptr<const ToolNormalizer> google;
    std::shared_ptr<const ToolNormalizer> gmail;
    std::shared_ptr<const ToolFamily> connectedApps;
    std::shared_ptr<const FunctionRegistry> instagramFunctions;
    std::shared_ptr<const ToolNormalizer> instagramLegacy;
    std::shared_ptr<const FunctionRegistry> telegramFunctions;
    std::shared_ptr<const TelegramCapabilityCatalog> telegramCapabilities;
};

// Checks the shape of one decoded tool request and hands it to the one family that owns
// its name, families tested in a fixed order. Immutable after construction; any thread.
class ToolRouter {
public:
    explicit ToolRouter(ToolFamilies families = {});

    // The canonical call for one decoded JSON value ({"name": ..., "arguments": {...}} and
    // nothing else). Throws ToolContractError for a malformed or unsupported call and
    // passes on whatever the chosen normaliser throws.
    ToolCall validatedToolCall(const Json& value) const;

    const ToolFamilies& families() const { return families_; }

private:
    ToolCall normalizeTelegramCall(const std::string& name, const Json& arguments) const;

    ToolFamilies families_;
};

}  // namespace zorvy
