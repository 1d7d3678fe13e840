/*
 * Checks the ZIP writer and reader against each other and against fixed bytes. Written archives
 * are read back and also taken apart at hand-computed offsets with u16 and u32, so a mistake
 * shared by writer and reader still shows. Archives meant to be refused are put together from
 * LocalHeader records, whose fields a test can set to disagree with the payload, and the reader's
 * refusal is compared with an exact message. Limits on entry count, name length, entry size and
 * total size are tried at or just past their edge.
 */
#include "office/MiniZip.h"

#include "TestSupport.h"
#include "logic/office/OfficeZipTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace zorvy::office {
namespace {

using MiniZip::ArchiveError;
using testzip::LocalHeader;
using testzip::u16;
using testzip::u32;

using testzip::readFailure;

// The same seed gives the same bytes on each run, since the standard fixes the output of mt19937,
// so a failure can be repeated. Such data hardly compresses, which the round-trip test needs to
// get a large entry stored.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// ---- Layout

TEST(MiniZipWriter, LaysOutHeaderCentralAndEndRecordsFieldByField) {
    const std::string text(300, 'x');  // shrinks under DEFLATE
    const std::string name = "word/ü.xml";  // 11 UTF-8 bytes
    const std::string bytes = MiniZip::archive({{"a", "hi"}, {name, text}});
    const std::string deflated = MiniZip::deflate(text);
    // Fatal, because method 8 and the offsets below only hold if the text shrinks; otherwise the
    // entry would be stored like the first.
    ASSERT_LT(deflated.size(), text.size());

    // First local header: stored, since "hi" does not shrink.
    EXPECT_EQ(u32(bytes, 0), 0x04034B50u);
    EXPECT_EQ(u16(bytes, 4), 20);
    EXPECT_EQ(u16(bytes, 6), 0);
    EXPECT_EQ(u16(bytes, 8), 0);
    EXPECT_EQ(u16(bytes, 10), 0);
    EXPECT_EQ(u16(bytes, 12), 0);
    // The expected checksum comes from zlib and not from MiniZip::crc32, so an error in the
    // project's own routine cannot cancel out.
    EXPECT_EQ(u32(bytes, 14), ::crc32(0, reinterpret_cast<const Bytef*>("hi"), 2));
    EXPECT_EQ(u32(bytes, 18), 2u);
    EXPECT_EQ(u32(bytes, 22), 2u);
    EXPECT_EQ(u16(bytes, 26), 1);
    EXPECT_EQ(u16(bytes, 28), 0);
    EXPECT_EQ(bytes.substr(30, 3), "ahi");

    // Second local header at 30 + 1 + 2: deflated, non-ASCII name as UTF-8 with flags 0.
    const std::size_t second = 33;
    EXPECT_EQ(u32(bytes, second), 0x04034B50u);
    EXPECT_EQ(u16(bytes, second + 6), 0);
    EXPECT_EQ(u16(bytes, second + 8), 8);
    // The checksum and the size at +22 describe the 300 original bytes; the size at +18 is that of
    // the DEFLATE data.
    EXPECT_EQ(u32(bytes, second + 14), ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    EXPECT_EQ(u32(bytes, second + 18), deflated.size());
    EXPECT_EQ(u32(bytes, second + 22), text.size());
    EXPECT_EQ(u16(bytes, second + 26), name.size());
    EXPECT_EQ(bytes.substr(second + 30, name.size()), name);
    EXPECT_EQ(bytes.substr(second + 30 + name.size(), deflated.size()), deflated);

    // Central directory: one 46-byte header plus name per entry, same order.
    const std::size_t central = second + 30 + name.size() + deflated.size();
    const std::size_t offsets[] = {0, second};
    const std::string names[] = {"a", name};
    // Starts at 33 + 30 + 11 = 74 plus the deflated size and moves by 46 + 1 = 47, then 46 + 11 =
    // 57, so the directory is 104 bytes long.
    std::size_t at = central;
    for (int i = 0; i < 2; ++i) {
        const std::size_t local = offsets[i];
        EXPECT_EQ(u32(bytes, at), 0x02014B50u);
        EXPECT_EQ(u16(bytes, at + 4), 20);
        EXPECT_EQ(u16(bytes, at + 6), 20);
        EXPECT_EQ(u16(bytes, at + 8), 0);
        // Method, checksum and sizes must repeat the local header, where they sit two bytes
        // earlier. Those values were checked above, so comparing the two copies is enough.
        EXPECT_EQ(u16(bytes, at + 10), u16(bytes, local + 8));
        EXPECT_EQ(u16(bytes, at + 12), 0);
        EXPECT_EQ(u16(bytes, at + 14), 0);
        EXPECT_EQ(u32(bytes, at + 16), u32(bytes, local + 14));
        EXPECT_EQ(u32(bytes, at + 20), u32(bytes, local + 18));
        EXPECT_EQ(u32(bytes, at + 24), u32(bytes, local + 22));
        EXPECT_EQ(u16(bytes, at + 28), names[i].size());
        for (std::size_t field : {30, 32, 34, 36}) EXPECT_EQ(u16(bytes, at + field), 0) << field;
        EXPECT_EQ(u32(bytes, at + 38), 0u);
        EXPECT_EQ(u32(bytes, at + 42), local);
        EXPECT_EQ(bytes.substr(at + 46, names[i].size()), names[i]);
        at += 46 + names[i].size();
    }

    // End record.
    ASSERT_EQ(bytes.size(), at + 22);
    // The record fills the last 22 bytes exactly: nothing may follow it, and the reads below stay
    // inside the string.
    EXPECT_EQ(u32(bytes, at), 0x06054B50u);
    EXPECT_EQ(u16(bytes, at + 4), 0);
    EXPECT_EQ(u16(bytes, at + 6), 0);
    EXPECT_EQ(u16(bytes, at + 8), 2);
    EXPECT_EQ(u16(bytes, at + 10), 2);
    EXPECT_EQ(u32(bytes, at + 12), at - central);
    EXPECT_EQ(u32(bytes, at + 16), central);
    EXPECT_EQ(u16(bytes, at + 20), 0);
}

TEST(MiniZipWriter, EmptyListIsTheEndRecordAlone) {
    const std::string bytes = MiniZip::archive({});
    // 4 + 18 = 22 bytes: with no entries, the counts, the directory size and its offset are all
    // zero.
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(MiniZip::readValidated(bytes).empty());
    EXPECT_TRUE(MiniZip::readValidated("").empty());
}

TEST(MiniZipWriter, RoundTripsUniqueNamesAndDataStoredOrDeflated) {
    struct Case {
        std::string name;
        std::string data;
        std::uint16_t method;
    };
    // `empty` and `dir/` carry no data, so nothing can shrink and they stay stored; `ab` is too
    // short to gain. The NUL string is built with its length, since a plain C string would end at
    // the first NUL. The name with Cyrillic and an emoji checks that lengths count UTF-8 bytes and
    // not characters.
    const std::vector<Case> cases = {
        {"[Content_Types].xml", std::string(4000, 'a') + "<Types/>", 8},
        {"empty", "", 0},
        {"short.txt", "ab", 0},
        {"media/image1.png", randomBytes(70000, 1), 0},  // does not shrink: stored
        {"docProps/файл ü 😀.xml", "<x>" + std::string(200000, 'z') + "</x>", 8},
        {"bin/nul", std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 40), 8},
        {"dir/", "", 0},
    };
    std::vector<MiniZip::Entry> entries;
    for (const Case& c : cases) entries.push_back({c.name, c.data});
    const std::string bytes = MiniZip::archive(entries);

    const Package read = MiniZip::readValidated(bytes);
    ASSERT_EQ(read.size(), cases.size());
    std::size_t offset = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(read.at(c.name), c.data) << c.name;
        EXPECT_EQ(u16(bytes, offset + 8), c.method) << c.name;
        if (c.method == 0) {
            EXPECT_EQ(u32(bytes, offset + 18), u32(bytes, offset + 22)) << c.name;
        }
        // Steps to the next local header: 30 fixed bytes, the name, then the compressed size at
        // +18. The extra field is left out because the writer sets its length to 0. For `empty`
        // the step is 30 + 5 + 0 = 35.
        offset += 30 + c.name.size() + u32(bytes, offset + 18);
    }
}

// Name length and entry count are 16-bit fields, so 65535 is the largest value they hold; 65536
// would wrap to 0.
TEST(MiniZipWriter, RefusesWhatItsFieldsCannotHold) {
    EXPECT_THROW(MiniZip::archive({{std::string(65536, 'n'), "x"}}), MiniZip::ArchiveWriteError);
    EXPECT_NO_THROW(MiniZip::archive({{std::string(65535, 'n'), "x"}}));
    std::vector<MiniZip::Entry> many(65536);
    for (std::size_t i = 0; i < many.size(); ++i) many[i].name = std::to_string(i);
    try {
        MiniZip::archive(many);
        // Without this line the test would pass when nothing is thrown, as the message is only
        // checked in the handler.
        ADD_FAILURE() << "65536 entries were written";
    } catch (const MiniZip::ArchiveWriteError& error) {
        EXPECT_STREQ(error.what(), "ZIP archive cannot be written: more than 65535 entries");
    }
}

// ---- Building blocks

TEST(MiniZipCrc, MatchesTheStandardCrc32) {
    // Fixed values come first: no input gives 0, and the digits 1 to 9 are the usual check string
    // for this CRC. The table entries are pinned too, because short inputs may not touch a wrong
    // one.
    EXPECT_EQ(MiniZip::crc32(""), 0u);
    EXPECT_EQ(MiniZip::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(MiniZip::crcTable()[1], 0x77073096u);
    EXPECT_EQ(MiniZip::crcTable()[255], 0x2D02EF8Du);
    for (std::size_t n : {1, 3, 4, 5, 7, 64, 1001}) {
        const std::string data = randomBytes(n, static_cast<unsigned>(n));
        EXPECT_EQ(MiniZip::crc32(data), ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size())) << n;
    }
}

TEST(MiniZipStreams, InflateStopsAtTheDeclaredSize) {
    const std::string data = randomBytes(1000, 7) + std::string(300000, 'q');
    const std::string deflated = MiniZip::deflate(data);
    ASSERT_LT(deflated.size(), data.size());
    EXPECT_EQ(MiniZip::inflate(deflated, data.size()), data);
    // One byte too few is a failure, not a cut: the result is nullopt and not the first 300999
    // bytes.
    EXPECT_EQ(MiniZip::inflate(deflated, data.size() - 1), std::nullopt);
    EXPECT_EQ(MiniZip::inflate(deflated, 0), std::nullopt);
    EXPECT_EQ(MiniZip::inflate(deflated, data.size() + 10)->size(), data.size());  // shorter: the reader decides
    // One above the per-entry limit of 134217728. The declared size alone is refused, although the
    // real 301000 bytes would fit.
    EXPECT_EQ(MiniZip::inflate(deflated, 134217729), std::nullopt);
    // No input gives an empty string and not a failure, even with 5 bytes expected, so a caller
    // must compare sizes itself.
    EXPECT_EQ(MiniZip::inflate("", 5), "");
    // 0xFF sets both bits of the block type, and DEFLATE reserves type 3, so decoding fails at the
    // first block.
    EXPECT_EQ(MiniZip::inflate("\xFF\xFF\xFF\xFF", 100), std::nullopt);
    EXPECT_EQ(MiniZip::deflate(""), "");
}

TEST(MiniZipNames, SafetyTest) {
    // Only a whole `..` segment counts as a parent step: `..a` and `b..` merely contain dots.
    // Single dots, doubled slashes and a trailing slash are accepted.
    for (const char* name : {"a/./b", "dir/", "a//b", "./x", "..a/b..", "word/document.xml", "[Content_Types].xml"})
        EXPECT_TRUE(MiniZip::isSafeEntryName(name)) << name;
    // A backslash separates segments just as a slash does, and a leading one makes the name
    // absolute.
    for (const char* name : {"../x", "a/../b", "/abs", "..\\x", "a\\..\\b", "\\abs", "..", "a/.."})
        EXPECT_FALSE(MiniZip::isSafeEntryName(name)) << name;
    // The length has to be given, since a C string would stop at the NUL and test the name `a`
    // instead.
    EXPECT_FALSE(MiniZip::isSafeEntryName(std::string("a\0b", 3)));
}

// ---- Reader

TEST(MiniZipReader, ReadsLocalHeadersAloneAndNeverLooksPastTheCentralDirectory) {
    const std::string local = LocalHeader{"a.txt", "alpha"}.bytes() + LocalHeader{"b.txt", "beta"}.bytes();
    const Package expected = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
    EXPECT_EQ(MiniZip::readValidated(local), expected);
    // The central signature ends the read. The 50 random bytes after it form no valid directory,
    // so parsing them would show.
    EXPECT_EQ(MiniZip::readValidated(local + std::string("PK\x01\x02", 4) + randomBytes(50, 3)), expected);
    EXPECT_EQ(MiniZip::readValidated(local + std::string("PK\x05\x06", 4) + "junk"), expected);
}

TEST(MiniZipReader, RefusesCraftedArchivesWithExactMessages) {
    const std::string good = LocalHeader{"a", "alpha"}.bytes();
    const std::string goodLength = std::to_string(good.size());
    // Starts from an entry that reads without error, applies one case's change and serialises the
    // result, so the refusal is about the changed fields.
    const auto withLocal = [](auto change) {
        LocalHeader h{"a", "alpha"};
        change(h);
        return h.bytes();
    };
    const std::string deflatedPayload = MiniZip::deflate(std::string(100, 'd'));
    struct Case {
        const char* label;
        std::string bytes;
        std::string message;
    };
    // Fewer than 4 leftover bytes are a truncated header, 4 wrong ones an unexpected signature.
    // The size limits are tried one above, at 135266305 compressed and 134217729 expanded, and
    // each has its own message even though the payload is only a few bytes, so they are checked
    // before the data. What goes wrong with the data itself, from a wrong CRC to bad DEFLATE,
    // shares one message.
    const std::vector<Case> cases = {
        {"one stray byte", good + "P", "ZIP archive has a truncated local header at byte " + goodLength + "."},
        {"three stray bytes", good + "PK\x03", "ZIP archive has a truncated local header at byte " + goodLength + "."},
        {"stray signature", good + "ABCD", "ZIP archive contains an invalid entry: unexpected signature at byte " + goodLength},
        {"short local header", good + std::string("PK\x03\x04", 4) + std::string(10, '\0'),
         "ZIP archive has a truncated local header at byte " + goodLength + "."},
        {"name past the end", withLocal([](LocalHeader& h) { h.nameLength = 9; h.payload = ""; h.extra = ""; }),
         "ZIP archive has a truncated local header at byte 0."},
        {"extra past the end", withLocal([](LocalHeader& h) { h.extraLength = 40; }),
         "ZIP archive has a truncated local header at byte 0."},
        {"empty name", withLocal([](LocalHeader& h) { h.name = ""; }),
         "ZIP archive contains an invalid entry: unsafe path ``"},
        {"parent name", withLocal([](LocalHeader& h) { h.name = "a\\..\\b"; }),
         "ZIP archive contains an invalid entry: unsafe path `a\\..\\b`"},
        {"absolute name", withLocal([](LocalHeader& h) { h.name = "/abs"; }),
         "ZIP archive contains an invalid entry: unsafe path `/abs`"},
        {"duplicate", good + good, "ZIP archive contains an invalid entry: duplicate path `a`"},
        {"encrypted", withLocal([](LocalHeader& h) { h.flags = 1; }),
         "ZIP archive uses an unsupported or unsafe feature: encrypted entry `a`"},
        {"method 12", withLocal([](LocalHeader& h) { h.method = 12; }),
         "ZIP archive uses an unsupported or unsafe feature: compression method 12 in `a`"},
        {"compressed size above the limit", withLocal([](LocalHeader& h) { h.compressedSize = 135266305; }),
         "ZIP archive contains an invalid entry: compressed entry `a` exceeds 135266304 bytes"},
        {"declared 134217729 bytes", withLocal([](LocalHeader& h) { h.method = 8; h.uncompressedSize = 134217729; }),
         "ZIP entry `a` expands to 134217729 bytes, above the 134217728-byte safety limit."},
        // The size test passes; the short payload is what fails.
        {"declared 134217728 bytes", withLocal([](LocalHeader& h) { h.method = 8; h.uncompressedSize = 134217728; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"payload past the end", withLocal([](LocalHeader& h) { h.compressedSize = 50; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"stored sizes differ", withLocal([](LocalHeader& h) { h.uncompressedSize = 4; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"CRC mismatch", withLocal([](LocalHeader& h) { h.crc = MiniZip::crc32("alpha") ^ 1; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"inflates to more than declared",
         withLocal([&](LocalHeader& h) { h.method = 8; h.payload = deflatedPayload; h.uncompressedSize = 99; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"inflates to fewer than declared",
         withLocal([&](LocalHeader& h) { h.method = 8; h.payload = deflatedPayload; h.uncompressedSize = 101; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
        {"not DEFLATE data", withLocal([](LocalHeader& h) { h.method = 8; h.payload = "\xFF\xFE\xFD\xFC\xFB"; }),
         "ZIP entry `a` is corrupt or its declared size/checksum is incorrect."},
    };
    for (const Case& c : cases) EXPECT_EQ(readFailure(c.bytes), c.message) << c.label;
    // The deflated fixture itself is sound.
    EXPECT_EQ(MiniZip::readValidated(withLocal([&](LocalHeader& h) {
                  h.method = 8;
                  h.payload = deflatedPayload;
                  h.uncompressedSize = 100;
                  // The checksum is that of the 100 expanded bytes, not of the compressed payload.
                  h.crc = MiniZip::crc32(std::string(100, 'd'));
              })).at("a"),
              std::string(100, 'd'));
}

TEST(MiniZipReader, ErrorsCarryTheirPayload) {
    try {
        // Method 8, flags 0, checksum 0 and compressed size 0, then the declared size. There is no
        // data, as the size alone brings the refusal.
        MiniZip::readValidated(LocalHeader{"big", "", 8, 0, 0, 0, 134217729}.bytes());
        FAIL();
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Kind::entryTooLarge);
        EXPECT_EQ(error.detail(), "big");
        EXPECT_EQ(error.number(), 134217729u);
    }
    // read swallows the failure and returns an empty package, so a broken archive and one without
    // entries look the same to its caller.
    EXPECT_TRUE(MiniZip::read("PK\x03\x04 broken").empty());
}

TEST(MiniZipReader, ReadsTenThousandEntriesAndRefusesTheNext) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        std::string name = "e";
        name += std::to_string(i);
        bytes += LocalHeader{name, std::to_string(i)}.bytes();
    }
    // The limit is inclusive: 10000 entries pass, and the one appended next is refused.
    EXPECT_EQ(MiniZip::readValidated(bytes).size(), 10000u);
    bytes += LocalHeader{"one-more", ""}.bytes();
    EXPECT_EQ(readFailure(bytes), "ZIP archive contains an invalid entry: more than 10000 entries");
    // The writer's own archive of 10000 entries reads back too.
    std::vector<MiniZip::Entry> entries(10000);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = std::to_string(i) + ".xml";
    EXPECT_EQ(MiniZip::readValidated(MiniZip::archive(entries)).size(), 10000u);
}

// A reader that needs few parts holds only those: the others are read and checked (a
// damaged one still fails the archive, duplicates and the entry count still count) but
// never kept.
TEST(MiniZipReader, AFilterHoldsOnlyTheEntriesItKeepsAndStillChecksTheRest) {
    const std::string picture(1 << 20, 'p');
    const std::string bytes = MiniZip::archive({{"word/document.xml", "<w:document/>"},
                                                {"word/media/image1.png", picture},
                                                {"word/styles.xml", "<w:styles/>"}});
    const MiniZip::EntryFilter onlyText = [](std::string_view name) { return name == "word/document.xml"; };
    const auto failure = [&](const std::string& archive) -> std::string {
        try {
            MiniZip::readValidated(archive, onlyText);
        } catch (const ArchiveError& error) {
            return error.what();
        }
        return "(read without error)";
    };
    const Package kept = MiniZip::readValidated(bytes, onlyText);
    EXPECT_EQ(kept, (Package{{"word/document.xml", "<w:document/>"}}));
    EXPECT_EQ(MiniZip::read(bytes, onlyText), kept);
    EXPECT_EQ(MiniZip::readValidated(bytes).size(), 3u);

    std::string damaged = LocalHeader{"word/document.xml", "<w:document/>"}.bytes();
    // 12345 is not the checksum of `png`, and the filter drops this entry.
    damaged += LocalHeader{"word/media/image1.png", "png", 0, 0, 12345}.bytes();
    EXPECT_EQ(failure(damaged),
              "ZIP entry `word/media/image1.png` is corrupt or its declared size/checksum is incorrect.");
    // The intact document.xml is lost as well: one damaged entry empties the whole result of read,
    // even if the filter would have dropped it.
    EXPECT_TRUE(MiniZip::read(damaged, onlyText).empty());
    // Neither copy is kept, so repeated names have to be noticed without relying on the package
    // being returned.
    std::string twice = LocalHeader{"a.png", "1"}.bytes() + LocalHeader{"a.png", "2"}.bytes();
    EXPECT_EQ(failure(twice),
              "ZIP archive contains an invalid entry: duplicate path `a.png`");
}

TEST(MiniZipReader, RefusesAnExpandedTotalAbove512MiB) {
    // 3 x 128 MiB + 1 byte read; an entry declaring another 128 MiB would pass 512 MiB by one.
    std::string payload;
    std::uint32_t crc = 0;
    {
        // The inner block frees this 128 MiB string before the reader starts to expand entries of
        // its own.
        const std::string zeros(134217728, '\0');
        payload = MiniZip::deflate(zeros);
        crc = MiniZip::crc32(zeros);
    }
    std::string bytes;
    for (int i = 0; i < 3; ++i) bytes += LocalHeader{"z" + std::to_string(i), payload, 8, 0, crc, std::nullopt, 134217728}.bytes();
    // This single byte tips the sum: 3 * 134217728 + 1 + 134217728 = 536870913. Without it the
    // four large entries would come to exactly 536870912, the limit itself.
    bytes += LocalHeader{"one", "1"}.bytes();
    bytes += LocalHeader{"last", payload, 8, 0, crc, std::nullopt, 134217728}.bytes();
    EXPECT_EQ(readFailure(bytes), "ZIP archive declares 536870913 expanded bytes, above the 536870912-byte safety limit.");
}

}  // namespace
}  // namespace zorvy::office
