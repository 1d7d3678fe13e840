// Any tool name and any JSON arguments folded by the file tool's normaliser give one
// `file_action` call with a canonical operation and object arguments, or a
// ToolContractError, and never crash, hang or leak. Input: the tool name, a line feed,
// then the arguments' JSON text (any JSON value; not JSON at all counts as no arguments).
#include "tools/ToolContractError.h"
#include "files/FileCallNormalizer.h"
#include "files/FileTools.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    const std::string name = split == std::string::npos ? input : input.substr(0, split);
    const std::string body = split == std::string::npos ? std::string() : input.substr(split + 1);
    const zorvy::Json arguments = zorvy::JSONText::parse(body).value_or(zorvy::Json::object());
    try {
        const zorvy::ToolCall call = zorvy::files::FileTools::normalizeFileCall(name, arguments);
        if (call.name != "file_action") std::abort();
        const auto parsed = zorvy::JSONText::parse(call.argumentsJSON);
        if (!parsed || !parsed->is_object()) std::abort();
        const auto operation = parsed->find("operation");
        if (operation == parsed->end() || !operation->is_string()) std::abort();
        if (!zorvy::files::FileTools::operations().count(operation->get<std::string>())) std::abort();
        // The canonical form is stable under a second encoding.
        if (zorvy::ToolCall("file_action", *parsed).argumentsJSON != call.argumentsJSON) std::abort();
    } catch (const zorvy::ToolContractError&) {
    }
    return 0;
}
