// Model replies of any bytes must parse, fail with a ToolContractError, or yield calls,
// and never crash, hang or leak.
#include "tools/ToolContractError.h"
#include "agent/ToolParsing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Claims every name, as the widest family would.
class AnyName : public zorvy::ToolFamily {
public:
    bool handles(const std::string&) const override { return true; }
    zorvy::ToolCall normalize(const std::string& name, const zorvy::Json& arguments) const override {
        return zorvy::ToolCall(name, arguments);
    }
};

const zorvy::ToolRouter& router() {
    static const zorvy::ToolRouter r = [] {
        zorvy::ToolFamilies f;
        f.connectedApps = std::make_shared<AnyName>();
        return zorvy::ToolRouter(f);
    }();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    namespace TP = zorvy::ToolParsing;
    try {
        auto batch = TP::parseToolCallBatch(reply, router());
        if (batch.calls.size() > TP::maxToolCallsPerReply) std::abort();
        (void)TP::callsNotRunNotice(batch.notRun);
    } catch (const zorvy::ToolContractError&) {
    }
    try {
        (void)TP::parseToolCall(reply, router());
    } catch (const zorvy::ToolContractError&) {
    }
    (void)TP::containsPrivateToolSyntax(reply);
    (void)TP::mightBeToolCall(reply);
    (void)TP::stripTrailingCommas(reply);
    (void)TP::jsonSpanEnd(reply, 0);
    (void)TP::decodeTrailingDelimiterTruncation(reply, 0);
    return 0;
}
