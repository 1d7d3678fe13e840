#include "tools/ToolCall.h"

namespace zorvy {

namespace {
std::string encodeArguments(const Json& arguments) {
    return arguments.is_object() ? JSONText::encode(arguments) : std::string("{}");
}
}  // namespace

ToolCall::ToolCall(std::string name, const Json& arguments)
    : name(std::move(name)), argumentsJSON(encodeArguments(arguments)) {}

Json ToolCall::arguments() const { return JSONText::parseObject(argumentsJSON); }

void ToolCall::setArguments(const Json& arguments) { argumentsJSON = encodeArguments(arguments); }

}  // namespace zorvy
