// Workbook packages of any content must read into the model or fail with an OfficeError,
// never crash, hang or leak. Input starting with "PK" is read as a ZIP archive; any other
// input is split at NUL bytes into the workbook, its relationships, the first worksheet
// and the shared strings. Whatever reads within the limits is written again, and the
// engine's own package must read back without error.
#include "office/OfficeError.h"
#include "office/SpreadsheetEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace zorvy::office;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Package package;
    if (bytes.substr(0, 2) == "PK") {
        package = MiniZip::read(bytes);
    } else {
        static constexpr const char* kParts[] = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                                 "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"};
        std::size_t begin = 0;
        for (const char* part : kParts) {
            if (begin > bytes.size()) break;
            const std::size_t end = std::min(bytes.find('\0', begin), bytes.size());
            package[part] = std::string(bytes.substr(begin, end - begin));
            begin = end + 1;
        }
    }
    std::vector<OfficeSpreadsheetEngine::Sheet> sheets;
    try {
        sheets = OfficeSpreadsheetEngine::parseWorkbook(package);
        OfficeSpreadsheetEngine::validateMaterializedWorkbook(sheets);
    } catch (const OfficeTools::OfficeError&) {
        return 0;
    }
    const Package written = MiniZip::readValidated(OfficeSpreadsheetEngine::makeWorkbook(sheets, "t", "a", false));
    try {
        const auto again = OfficeSpreadsheetEngine::parseWorkbook(written);
        if (again.size() != std::max<std::size_t>(1, sheets.size())) std::abort();
    } catch (const OfficeTools::OfficeError&) {
        std::abort();
    }
    return 0;
}
