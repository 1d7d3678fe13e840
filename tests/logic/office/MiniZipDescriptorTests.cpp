// Entries whose CRC and sizes follow their data (flag bit 3), as LibreOffice writes them,
// and archives of other writers.
#include "office/MiniZip.h"

#include "TestSupport.h"
#include "logic/office/OfficeZipTestSupport.h"
#include "logic/office/PythonTestSupport.h"

#include <gtest/gtest.h>

namespace zorvy::office {
namespace {

using testzip::DescriptorEntry;
using testzip::descriptorArchive;

// Feeds archives to MiniZip::readValidated() and compares the resulting package, or the error text
// obtained through readFailure(). The first two tests build their archives with
// descriptorArchive() from a good entry in which a few fields are changed, so that the local
// header, the descriptor and the central record agree or conflict in a known way. The others read
// bytes from LibreOffice, openpyxl and Python's zipfile, so the reader is also tried on archives
// that the helpers did not shape. The shared text is 525 bytes long, which the false sizes below
// are measured against.
const std::string kXml = "<w:document>" + std::string(500, 'p') + "</w:document>";
// The message names the entry as its local header does, even where the central record carries
// another name.
const std::string kCorrupt = "ZIP entry `word/document.xml` is corrupt or its declared size/checksum is incorrect.";

using testzip::readFailure;

TEST(MiniZipDescriptors, TakesSizesFromTheCentralDirectory) {
    // Returns a changed copy of a good entry, so each row states only what differs and an empty
    // change gives the plain case.
    const auto entry = [](auto change) {
        DescriptorEntry e{"word/document.xml", kXml};
        change(e);
        return e;
    };
    struct Case {
        const char* label;
        DescriptorEntry entry;
    };
    // The descriptor's signature is optional in the ZIP format, so both forms must be read. A
    // stored entry has no end marker in its data, unlike a deflated one, so its length has to come
    // from the central directory.
    const std::vector<Case> cases = {
        {"signed descriptor", entry([](DescriptorEntry&) {})},
        {"unsigned descriptor", entry([](DescriptorEntry& e) { e.signedDescriptor = false; })},
        {"local fields repeated", entry([](DescriptorEntry& e) {
             // These fields may be zero when bit 3 is set. True values are accepted too, while
             // false ones are refused in the next test.
             e.localCrc = MiniZip::crc32(kXml);
             e.localUncompressed = static_cast<std::uint32_t>(kXml.size());
         })},
        {"stored entry", entry([](DescriptorEntry& e) { e.method = 0; })},
    };
    for (const Case& c : cases) {
        // The second entry shows that the first one's end was found: a signed descriptor takes 16
        // bytes and an unsigned one 12, so a wrong length would misplace the next header.
        const std::string bytes = descriptorArchive({c.entry, {"[Content_Types].xml", "<Types/>"}});
        const Package expected = {{"word/document.xml", kXml}, {"[Content_Types].xml", "<Types/>"}};
        EXPECT_EQ(MiniZip::readValidated(bytes), expected) << c.label;
    }
}

TEST(MiniZipDescriptors, MismatchesAndMissingRecordsAreCorrupt) {
    const auto entry = [](auto change) {
        DescriptorEntry e{"word/document.xml", kXml};
        change(e);
        return e;
    };
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    // Most rows set one record against the others. Where the central record and descriptor share a
    // false CRC, they agree with each other, and only a checksum over the data reveals it.
    const std::vector<Case> cases = {
        {"descriptor CRC differs", descriptorArchive({entry([](DescriptorEntry& e) { e.descriptorCrc = 1; })}), kCorrupt},
        {"descriptor size differs",
         descriptorArchive({entry([](DescriptorEntry& e) { e.descriptorUncompressed = 3; })}), kCorrupt},
        {"no descriptor", descriptorArchive({entry([](DescriptorEntry& e) { e.writeDescriptor = false; })}), kCorrupt},
        {"local CRC differs", descriptorArchive({entry([](DescriptorEntry& e) { e.localCrc = 7; })}), kCorrupt},
        {"local size differs", descriptorArchive({entry([](DescriptorEntry& e) { e.localCompressed = 7; })}), kCorrupt},
        {"central CRC wrong everywhere",
         descriptorArchive({entry([](DescriptorEntry& e) { e.centralCrc = 5; e.descriptorCrc = 5; })}), kCorrupt},
        {"central size wrong everywhere",
         descriptorArchive({entry([](DescriptorEntry& e) {
             // Both records claim 400 bytes, so the conflict shows only against the 525 bytes that
             // the data expands to.
             e.centralUncompressed = 400;
             e.descriptorUncompressed = 400;
         })}),
         kCorrupt},
        {"central record of another name",
         descriptorArchive({entry([](DescriptorEntry& e) { e.centralName = "word/other.xml"; })}), kCorrupt},
        {"central record at another offset",
         descriptorArchive({entry([](DescriptorEntry& e) { e.centralOffset = 4; })}), kCorrupt},
        {"no central directory", descriptorArchive({entry([](DescriptorEntry&) {})}, false), kCorrupt},
        {"central size above the entry limit",
         descriptorArchive({entry([](DescriptorEntry& e) {
             // One byte above the limit of 134217728. The declared size is what counts, as the
             // data is far smaller, and the limit's own message appears instead of the corruption
             // one. The next row does the same for the compressed size, with 135266305 against
             // 135266304.
             e.centralUncompressed = 134217729;
             e.descriptorUncompressed = 134217729;
         })}),
         "ZIP entry `word/document.xml` expands to 134217729 bytes, above the 134217728-byte safety limit."},
        {"central compressed size above the limit",
         descriptorArchive({entry([](DescriptorEntry& e) { e.centralCompressed = 135266305; })}),
         "ZIP archive contains an invalid entry: compressed entry `word/document.xml` exceeds 135266304 bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(readFailure(c.bytes), c.message) << c.label;
}

TEST(MiniZipDescriptors, ReadsWhatLibreOfficeWrote) {
    struct Case {
        const char* file;
        std::size_t entries;
        const char* part;
        const char* text;
    };
    const Case cases[] = {
        {"libreoffice-note.docx", 9, "word/document.xml", "<w:t>Second paragraph with \xC3\xBCmlaut</w:t>"},
        {"libreoffice-sheet.xlsx", 9, "xl/sharedStrings.xml", "<t xml:space=\"preserve\">Apple</t>"},
    };
    for (const Case& c : cases) {
        const std::string bytes =
            testing::readFile(testing::sourceDir() / "tests/logic/office/fixtures" / c.file);
        // A missing fixture stops the test here, before the header bytes are read.
        ASSERT_FALSE(bytes.empty()) << c.file;
        // Every deflated entry carries flag bit 3.
        ASSERT_EQ(testzip::u16(bytes, 6) & 0x08, 0x08) << c.file;
        const Package package = MiniZip::readValidated(bytes);
        EXPECT_EQ(package.size(), c.entries) << c.file;
        EXPECT_TRUE(package.count("[Content_Types].xml")) << c.file;
        EXPECT_TRUE(package.count("docProps/core.xml")) << c.file;
        // Asserted first because at() throws for an absent part.
        ASSERT_TRUE(package.count(c.part)) << c.file;
        EXPECT_NE(package.at(c.part).find(c.text), std::string::npos) << c.file;
    }
}

TEST(MiniZipDescriptors, ReadsWhatOpenpyxlWrote) {
    testing::TempDir dir;
    const auto path = dir / "made-by-openpyxl.xlsx";
    // Needs a Python that can import openpyxl. If the script fails, the status check below reports
    // its output.
    const auto run = testing::runPython(
        "import sys, openpyxl\n"
        "wb = openpyxl.Workbook()\n"
        "ws = wb.active\n"
        "ws.title = 'Stock'\n"
        "ws['A1'] = 'Name'; ws['B1'] = 'Qty'\n"
        "ws['A2'] = 'Apple \\u00fc'; ws['B2'] = 3\n"
        "wb.save(sys.argv[1])\n",
        {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const Package package = MiniZip::readValidated(testing::readFile(path));
    ASSERT_TRUE(package.count("xl/workbook.xml"));
    EXPECT_NE(package.at("xl/workbook.xml").find("name=\"Stock\""), std::string::npos);
    ASSERT_TRUE(package.count("xl/worksheets/sheet1.xml"));
    EXPECT_NE(package.at("xl/worksheets/sheet1.xml").find("<v>3</v>"), std::string::npos);
    // The cell text is expected in the sheet part itself, with the umlaut as a decimal character
    // reference: 252 is hexadecimal FC, the code point given in the script.
    EXPECT_NE(package.at("xl/worksheets/sheet1.xml").find("<t>Apple &#252;</t>"), std::string::npos);
}

TEST(MiniZipDescriptors, ReadsWhatPythonWroteToAStream) {
    // Python's zipfile writes a signed data descriptor after every entry when it cannot seek.
    testing::TempDir dir;
    const auto path = dir / "streamed.zip";
    // Sink offers only write and flush, so zipfile cannot go back to fill in the local header. One
    // entry is deflated and the other stored, which covers both ways of finding where data ends
    // before a descriptor.
    const auto run = testing::runPython(
        "import sys, zipfile\n"
        "class Sink:\n"
        "    def __init__(self, f): self.f = f\n"
        "    def write(self, b): return self.f.write(b)\n"
        "    def flush(self): self.f.flush()\n"
        "with open(sys.argv[1], 'wb') as f:\n"
        "    with zipfile.ZipFile(Sink(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "        z.writestr('word/document.xml', '<w:p>' * 400)\n"
        "        z.writestr('media/\\u00fc.bin', bytes(range(256)), compress_type=zipfile.ZIP_STORED)\n",
        {path.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bytes = testing::readFile(path);
    // The flags are the two bytes at offset 6 of the first local header, after the four-byte
    // signature and the two-byte version. Without bit 3 the archive would not exercise descriptors
    // at all.
    ASSERT_EQ(testzip::u16(bytes, 6) & 0x08, 0x08);
    std::string all(256, '\0');
    // Every byte value from 0 to 255 occurs once, so a reader that stopped at a zero byte or
    // altered high bytes would fail the comparison.
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
    // The first part is the five-character tag repeated 400 times, 2000 bytes. The second key
    // spells the umlaut as its two UTF-8 bytes, so names are compared as raw bytes.
    const Package expected = {{"word/document.xml", [] {
                                   std::string s;
                                   for (int i = 0; i < 400; ++i) s += "<w:p>";
                                   return s;
                               }()},
                              {"media/\xC3\xBC.bin", all}};
    EXPECT_EQ(MiniZip::readValidated(bytes), expected);
}

}  // namespace
}  // namespace zorvy::office
