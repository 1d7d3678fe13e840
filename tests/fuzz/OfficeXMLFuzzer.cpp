// The tag scanner and the well-formedness check over any text: element ranges stay inside
// the text, in order and without overlap, start and end with their tags, and agree with
// elementAt; escaped text is always valid character data and unescapes to itself.
#include "office/OfficeXML.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zorvy::office;

namespace {

void checkElements(std::string_view xml, std::string_view tag, OfficeXML::EndTag mode) {
    std::size_t reach = 0;
    for (const OfficeXML::Element& e : OfficeXML::elements(xml, tag, mode)) {
        if (e.begin < reach || e.begin >= e.contentBegin || e.contentBegin > e.contentEnd || e.contentEnd > e.end ||
            e.end > xml.size())
            std::abort();
        reach = e.end;
        const std::string_view whole = e.whole(xml);
        if (whole.substr(0, tag.size() + 1) != std::string("<") + std::string(tag)) std::abort();
        if (e.selfClosing) {
            if (!whole.ends_with("/>") || e.contentBegin != e.end) std::abort();
        } else if (!whole.substr(e.contentEnd - e.begin).starts_with(std::string("</") + std::string(tag))) {
            std::abort();
        }
        if (mode == OfficeXML::EndTag::matching) {
            const auto at = OfficeXML::elementAt(xml, e.begin);
            if (!at || *at != e) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* tags[] = {"w:p", "c", "t", "a", "w:t", "row"};
    const std::string_view tag = tags[data[0] % (sizeof tags / sizeof *tags)];
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);

    checkElements(xml, tag, OfficeXML::EndTag::first);
    checkElements(xml, tag, OfficeXML::EndTag::matching);
    (void)OfficeXML::blocks(xml, tag);
    (void)OfficeXML::attribute(xml, "r");
    (void)OfficeXML::wellFormednessError(xml);

    const std::string escaped = OfficeXML::escape(xml);
    if (OfficeXML::wellFormednessError("<a b=\"" + escaped + "\">" + escaped + "</a>")) std::abort();
    const std::string again = OfficeXML::unescape(escaped);
    if (OfficeXML::escape(again) != escaped) std::abort();
    return 0;
}
