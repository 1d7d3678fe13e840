// Inline Markdown over arbitrary text: the HTML holds no markup but the five elements the
// renderer allows, every link is an openable one, and quotes never leave an attribute.
#include "common/MarkdownInline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string html = zorvy::MarkdownInline::richText(line);
    std::string_view rest = html;
    int open = 0;
    while (!rest.empty()) {
        const auto lt = rest.find('<');
        if (rest.substr(0, lt).find_first_of(">\"") != std::string_view::npos) std::abort();
        if (lt == std::string_view::npos) break;
        rest.remove_prefix(lt);
        bool known = false;
        for (std::string_view tag : {"<b>", "</b>", "<i>", "</i>", "<s>", "</s>", "<code>", "</code>", "</a>"}) {
            if (startsWith(rest, tag)) {
                open += tag[1] == '/' ? -1 : 1;
                rest.remove_prefix(tag.size());
                known = true;
                break;
            }
        }
        if (!known) {
            if (!startsWith(rest, "<a href=\"")) std::abort();
            rest.remove_prefix(9);
            const auto quote = rest.find('"');
            if (quote == std::string_view::npos || !startsWith(rest.substr(quote), "\">")) std::abort();
            const std::string_view address = rest.substr(0, quote);
            if (address.find_first_of("<>") != std::string_view::npos) std::abort();
            if (!zorvy::MarkdownInline::isOpenableLink(address)) std::abort();
            rest.remove_prefix(quote + 2);
            ++open;
        }
        if (open < 0) std::abort();
    }
    if (open != 0) std::abort();
    return 0;
}
