// Any bytes, read as a model reply: the salvage gives nothing or an object whose operation is
// create_goal and that encodes as a tool call, and the stripped reply keeps no matched brace
// pair (every "}" it keeps comes before every "{" it keeps); neither crashes nor hangs.
#include "common/JSONText.h"
#include "goals/QuestTools.h"
#include "tools/ToolCall.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zorvy;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (const auto arguments = QuestTools::salvagedCreateGoalArguments(reply)) {
        if (!arguments->is_object() || arguments->value("operation", "") != "create_goal") std::abort();
        const ToolCall call(QuestTools::toolName, *arguments);
        if (JSONText::parseObject(call.argumentsJSON).value("operation", "") != "create_goal") std::abort();
    }
    const std::string stripped = QuestTools::strippedReply(reply);
    const auto firstOpen = stripped.find('{');
    const auto lastClose = stripped.rfind('}');
    if (firstOpen != std::string::npos && lastClose != std::string::npos && firstOpen < lastClose) std::abort();
    return 0;
}
