// Arbitrary JSON through both Google tool normalisers, the argument readers and the readers
// of Gmail and Docs replies: nothing throws but the contract error, a folded call always
// names one of its tool's operations, and the readers keep their documented shapes. Input:
// one JSON text (anything else is skipped).
#include "common/JSONText.h"
#include "google/GoogleCoding.h"
#include "googletools/GoogleTools.h"
#include "tools/ToolContractError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zorvy;

namespace {

void fold(const std::string& name, const Json& arguments, bool google) {
    try {
        const ToolCall call =
            google ? GoogleTools::normalizeGoogle(name, arguments) : GoogleTools::normalizeGmail(name, arguments);
        const auto& allowed = google ? GoogleTools::googleOperations() : GoogleTools::gmailOperations();
        const Json folded = call.arguments();
        const auto operation = JSONText::string(folded, "operation");
        if (!operation || allowed.count(*operation) == 0) std::abort();
        if (folded.contains("arguments") && !arguments.is_object()) std::abort();
    } catch (const ToolContractError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = JSONText::parse(text);
    if (!parsed) return 0;
    const Json& value = *parsed;

    const std::string word = GoogleTools::string(&value);
    for (const std::string& name : {std::string("google_action"), "google_" + word, std::string("gmail_action"),
                                    "gmail_" + word}) {
        fold(name, value, name.rfind("google_", 0) == 0);
        fold(name, Json{{"arguments", value}, {"operation", value}, {"id", value}}, name.rfind("google_", 0) == 0);
    }
    (void)GoogleTools::boolean(&value);
    if (GoogleTools::optionalBool(&value).has_value() == value.is_null()) std::abort();
    (void)GoogleTools::number(&value);
    (void)GoogleTools::integer(&value);
    (void)GoogleTools::hasDeleteIntent(word);
    (void)GoogleTools::hasSendIntent(word);

    (void)GoogleCoding::headers(value);
    (void)GoogleCoding::documentText(value);
    (void)GoogleCoding::documentEndIndex(value);
    if (auto colour = GoogleCoding::rgb(word)) {
        for (const char* channel : {"red", "green", "blue"}) {
            const double c = (*colour)[channel].get<double>();
            if (c < 0 || c > 1) std::abort();
        }
    }
    return 0;
}
