/*
 * Tests of the client side of an update, from the phase and error texts through download, archive
 * listing, refusal rules and unpacking to backup, signature checks and the start of the helper.
 * Bad input is mostly written as a table of rows, and the exact error text is compared, so a
 * changed word in a message fails here. Archives are built in memory, downloads come from a local
 * server fixture, and files go below a TempDir. The unpacking and download fixtures keep a work
 * folder that their tests look into afterwards, since what is left on disk after a refusal matters
 * as much as the message.
 */
#include "update_support/BundleFiles.h"
#include "update_support/UpdateArchive.h"
#include "update_support/UpdateClientTypes.h"
#include "update_support/UpdateInstaller.h"
#include "update_support/UpdatePaths.h"

#include "BundleFixture.h"
#include "TestSupport.h"
#include "UpdateArchiveFixture.h"
#include "UpdateErrorCapture.h"
#include "UpdateServerFixture.h"

#include "common/Environment.h"
#include "common/Sha256.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <algorithm>
#include <sys/stat.h>

using namespace zorvy::update;
using namespace zorvy::update::testing;
namespace fs = std::filesystem;
using zorvy::testing::readFile;
using zorvy::testing::TempDir;
using zorvy::testing::writeFile;

namespace {

// Archive refusals, and a few others such as low disk space or a failed backup, share this
// opening. Rows that hold only the second sentence have it put in front when they are compared.
const std::string archivePrefix = "The update archive could not be prepared. ";

// The description of the AppUpdateError `body` throws; "" when it returns.
std::string clientError(const std::function<void()>& body) {
    // Only AppUpdateError becomes a text. An exception of an unrelated type passes through and
    // fails the test, so it can't be mistaken for one of the expected messages.
    try {
        body();
    } catch (const AppUpdateError& e) {
        return e.errorDescription();
    }
    return "";
}

// Makes one row of a table of contents without a real ZIP. The type uses the letters '-' for a
// file, 'd' for a folder and 'l' for a link; the other fields keep their defaults.
UpdateArchiveEntry file(std::string path, std::uint64_t size = 1, char type = '-') {
    UpdateArchiveEntry e;
    e.path = std::move(path);
    e.size = size;
    e.type = type;
    return e;
}

// The rules need only the list of entries, so cases that would be costly as real archives, such as
// 20 GiB of declared size, can be tested without any bytes behind them.
std::string preflightError(const std::vector<UpdateArchiveEntry>& entries) {
    return clientError([&] { UpdateArchive::preflight(entries); });
}

}  // namespace

TEST(UpdateClientTypes, PhasesAndErrorTexts) {
    using K = UpdateInstallationPhase::Kind;
    // The six phases in which work is going on. Each must be busy and have a status text; ready
    // and failed, further down, must have neither.
    const std::pair<K, const char*> busy[] = {
        {K::downloading, "Downloading update…"},   {K::verifying, "Verifying download…"},
        {K::unpacking, "Unpacking update…"},       {K::validating, "Validating app and code signature…"},
        {K::backingUp, "Creating a safety backup…"}, {K::restarting, "Restarting Zorvy AI…"},
    };
    for (const auto& [kind, text] : busy) {
        EXPECT_TRUE(UpdateInstallationPhase::of(kind).isBusy());
        EXPECT_EQ(UpdateInstallationPhase::of(kind).statusText(), std::optional<std::string>(text));
    }
    // A failure's message is not offered as status text: the optional is empty for it, just as it
    // is for ready.
    for (const auto& idle : {UpdateInstallationPhase::of(K::ready), UpdateInstallationPhase::failed("x")}) {
        EXPECT_FALSE(idle.isBusy());
        EXPECT_EQ(idle.statusText(), std::nullopt);
    }
    // Two failures are equal only when their messages are, so a comparison by kind alone would
    // break the second line.
    EXPECT_EQ(UpdateInstallationPhase::failed("a"), UpdateInstallationPhase::failed("a"));
    EXPECT_NE(UpdateInstallationPhase::failed("a"), UpdateInstallationPhase::failed("b"));

    EXPECT_EQ(AppUpdateError::sizeMismatch(10, 9).errorDescription(),
              "The download size did not match the manifest (expected 10 bytes, received 9).");
    // 8589934592 is 2 to the power 33. Cut to 32 bits the two sizes would print as 0 and 1, so
    // this row holds the numbers to 64 bits all the way into the text.
    EXPECT_EQ(AppUpdateError::sizeMismatch(8589934592, 8589934593).errorDescription(),
              "The download size did not match the manifest (expected 8589934592 bytes, received 8589934593).");
    EXPECT_EQ(AppUpdateError::systemVersion("2.99").errorDescription(), "This update requires glibc 2.99 or later.");
    EXPECT_EQ(AppUpdateError::response("x").errorDescription(), "The update server returned an invalid response. x");
    EXPECT_EQ(AppUpdateError::helper("y").errorDescription(), "The update helper could not be started. y");
    EXPECT_EQ(AppUpdateError::unsafeDownload().errorDescription(), "The download was redirected to a non-HTTPS address.");
    EXPECT_EQ(AppUpdateError::checksumMismatch().errorDescription(),
              "The download failed SHA-256 verification. The app was not changed.");
}

TEST(UpdateSystemVersion, GlibcAgainstTheMinimum) {
    // The minimum comes first, the running version second. Missing pieces count as zero ("2" is
    // met by "2.0.0"), and the first differing piece decides: 2.35.9 is met by 2.36.0 because 35
    // is below 36, whatever the 9 says.
    EXPECT_TRUE(UpdateInstaller::minimumSystemVersionIsMet("2.36", "2.36.0"));
    EXPECT_TRUE(UpdateInstaller::minimumSystemVersionIsMet("2", "2.0.0"));
    EXPECT_TRUE(UpdateInstaller::minimumSystemVersionIsMet("2.35.9", "2.36.0"));
    EXPECT_FALSE(UpdateInstaller::minimumSystemVersionIsMet("2.37", "2.36.0"));
    // The running version is given with three pieces, the last one zero, as in "2.36.0". That is
    // the form the comparisons above use for their second argument.
    const std::string running = UpdateInstaller::runningSystemVersion();
    EXPECT_EQ(running.substr(running.size() - 2), ".0") << running;
    EXPECT_EQ(std::count(running.begin(), running.end(), '.'), 2) << running;
    // With one argument the running system is used, and a minimum equal to it counts as met.
    EXPECT_TRUE(UpdateInstaller::minimumSystemVersionIsMet(running));
}

// One row per failure of the table of contents, the exact text with its prefix.
TEST(UpdateArchivePreflight, EveryRuleWithItsText) {
    const std::string unsafe = archivePrefix + "The ZIP contains an unsafe path.";
    const std::string traversal = archivePrefix + "The ZIP contains a path traversal entry.";
    const std::string duplicate = archivePrefix + "The ZIP contains duplicate or case-colliding paths.";
    const std::string longName = archivePrefix + "The ZIP contains a name longer than 255 bytes.";
    const std::string belowFile = archivePrefix + "The ZIP contains an entry below a file.";
    // The bound on names holds for each piece between slashes, not for the whole path: "X.app/"
    // with 255 letters after it is 261 bytes long and passes, while 256 letters in one piece fail.
    const std::string n255(255, 'n'), n256(256, 'n');
    struct Row {
        const char* name;
        std::vector<UpdateArchiveEntry> entries;
        std::string expected;  // "" passes
    };
    // Paths are compared after folding case, composing accents, and dropping empty pieces and the
    // final slash, so "Cafe" plus a combining accent meets the composed "Café". The order of
    // entries doesn't matter: a link listed after the entry below it is still found. In the
    // overflow row UINT64_MAX + 2 would wrap round to 1 and look small, so the sum has to notice
    // the wrap. "X.app/a.txt" and "X.app/a0/b" guard against taking a shared beginning of a name
    // for a parent folder.
    const Row rows[] = {
        {"empty path", {file("")}, unsafe},
        {"absolute", {file("/X.app/a")}, unsafe},
        {"leading backslash", {file("\\X.app")}, unsafe},
        {"inner backslash", {file("x\\y")}, unsafe},
        {"dot piece", {file("a/./b")}, traversal},
        {"dot-dot piece", {file("a/../b")}, traversal},
        {"drive letter", {file("C:/x")}, traversal},
        {"double slash passes", {file("a//b")}, ""},
        {"final slash passes", {file("a/b/", 0, 'd')}, ""},
        {"colon below the first piece passes", {file("a/b:c")}, ""},
        {"case collision", {file("Zorvy AI.app/", 0, 'd'), file("zorvy ai.app/", 0, 'd')}, duplicate},
        {"slash collision", {file("a/b"), file("a/b/", 0, 'd')}, duplicate},
        {"NFC collision", {file("Cafe\u0301.txt"), file("Caf\u00e9.txt")}, duplicate},
        {"entry below a link", {file("X.app/l", 7, 'l'), file("X.app/l/.profile")}, traversal},
        {"entry below a link, listed first", {file("X.app/l/.profile"), file("X.app/l", 7, 'l')}, traversal},
        {"below a link through case and double slash", {file("X.app/L", 7, 'l'), file("x.app//l/y")}, traversal},
        {"link beside a file passes", {file("X.app/l", 7, 'l'), file("X.app/lx")}, ""},
        {"size overflow", {file("a", UINT64_MAX), file("b", 2)}, archivePrefix + "The expanded ZIP is too large."},
        {"exactly 20 GiB", {file("a", 21474836480ull - 1), file("b", 1)}, ""},
        {"one byte over 20 GiB", {file("a", 21474836480ull), file("b", 1)}, archivePrefix + "The expanded ZIP is too large."},
        {"empty", {}, archivePrefix + "The ZIP is empty."},
        {"name of 255 bytes passes", {file("X.app/" + n255), file(n255 + "/a")}, ""},
        {"file name of 256 bytes", {file("X.app/" + n256)}, longName},
        {"folder name of 256 bytes", {file("X.app/" + n256 + "/", 0, 'd')}, longName},
        {"double slash beside the single", {file("X.app//a"), file("X.app/a")}, duplicate},
        {"final double slash beside the folder", {file("X.app/", 0, 'd'), file("X.app//", 0, 'd')}, duplicate},
        {"entry below a file", {file("X.app/a"), file("X.app/a/b")}, belowFile},
        {"below a file through case and double slash", {file("X.app/A"), file("x.app//a//b/", 0, 'd')}, belowFile},
        {"file beside a longer name passes", {file("X.app/a"), file("X.app/a.txt"), file("X.app/a0/b")}, ""},
    };
    for (const auto& row : rows) EXPECT_EQ(preflightError(row.entries), row.expected) << row.name;

    // 20,000 entries are the most allowed; the one pushed afterwards makes 20,001 and is refused.
    std::vector<UpdateArchiveEntry> many;
    for (int i = 0; i < 20000; ++i) many.push_back(file("X.app/f" + std::to_string(i)));
    EXPECT_EQ(preflightError(many), "");
    many.push_back(file("X.app/one-more"));
    EXPECT_EQ(preflightError(many), archivePrefix + "The ZIP contains too many entries.");
}

// The table of contents as libzip reads it: the same fields the rules use.
TEST(UpdateArchiveListing, TypesSizesAndNamesFromTheDirectory) {
    // The fifth value of a spec asks for compression, which is why the text file is expected with
    // method 8, the ZIP number for deflate. Its size is still the 5 bytes of "hello", not what
    // they take up compressed.
    const auto entries = UpdateArchive::listBytes(zipBytes({
        {"X.app/", 'd', "", 0755},
        {"X.app/My App/a b.txt", '-', "hello", 0640, true},
        {"X.app/link", 'l', "a b.txt", 0777},
        {"X.app/pipe", 'p', "", 0644},
    }));
    // An assertion that ends the test, because the lines below index into the list.
    ASSERT_EQ(entries.size(), 3u);  // the pipe is no entry
    EXPECT_EQ(entries[0].type, 'd');
    EXPECT_EQ(entries[1].type, '-');
    EXPECT_EQ(entries[1].path, "X.app/My App/a b.txt");
    EXPECT_EQ(entries[1].size, 5u);
    // The mode is the permission bits alone; the file type is reported separately in `type`.
    EXPECT_EQ(entries[1].mode, 0640u);
    EXPECT_EQ(entries[1].method, 8);
    EXPECT_EQ(entries[2].type, 'l');

    // An end-of-directory record by itself, 4 signature bytes and 18 zero bytes, is a well-formed
    // archive of 22 bytes with no entries. Listing it therefore succeeds and the refusal comes
    // from preflight, unlike the plain text below, which fails in the listing.
    EXPECT_EQ(clientError([] { UpdateArchive::preflight(UpdateArchive::listBytes(std::string("PK\x05\x06", 4) + std::string(18, '\0'))); }),
              archivePrefix + "The ZIP is empty.");
    EXPECT_EQ(clientError([] { UpdateArchive::listBytes("not a zip at all"); }),
              archivePrefix + "The ZIP directory contains an unreadable entry.");
    // The bytes FF and FE never occur in UTF-8. The message is shared with the size limit on the
    // directory, tested further down.
    EXPECT_EQ(clientError([] { UpdateArchive::listBytes(zipBytes({{"X.app/\xff\xfe", '-', "x"}})); }),
              archivePrefix + "The ZIP directory is too large or is not valid UTF-8.");
}

namespace {

// Entries whose names, one line end each, come to `total` bytes (names of at most 65,535
// bytes, the ZIP format's limit).
std::vector<ZipEntrySpec> entriesWithDirectoryBytes(std::uint64_t total) {
    // Rounded up, so that no name with its line end needs more than 65,536 bytes. For 16,777,216
    // this gives 256 entries of 65,536 each; for one byte more it gives 257 entries of 65,281
    // each.
    const std::uint64_t count = (total + 65535) / 65536;
    std::vector<ZipEntrySpec> entries;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string name = "X.app/" + std::to_string(i) + "-";
        // The total is shared out evenly, the first `total % count` entries taking one byte more,
        // and 1 is taken off for the line end. The number at the front of the name keeps the names
        // distinct after the padding.
        name.resize(total / count + (i < total % count ? 1 : 0) - 1, 'n');
        entries.push_back({name});
    }
    return entries;
}

}  // namespace

TEST(UpdateArchiveListing, DirectoryOfExactly16MiBAndOneBytePast) {
    // These names are far longer than the 255 bytes preflight allows. That doesn't matter here, as
    // listing applies only its own limits and the name rules come later.
    const auto atLimit = UpdateArchive::listBytes(zipBytes(entriesWithDirectoryBytes(UpdateArchive::maxDirectoryBytes)));
    std::uint64_t bytes = 0;
    for (const auto& entry : atLimit) bytes += entry.path.size() + 1;
    // Written as a number, not through maxDirectoryBytes, so a change of the constant is noticed.
    // It also proves that the helper really hit the limit, without which the refusal one byte
    // further on would show little.
    EXPECT_EQ(bytes, 16'777'216u);
    const std::string past = zipBytes(entriesWithDirectoryBytes(UpdateArchive::maxDirectoryBytes + 1));
    EXPECT_EQ(clientError([&] { UpdateArchive::listBytes(past); }),
              archivePrefix + "The ZIP directory is too large or is not valid UTF-8.");
}

// Runs the whole unpacking on archives built by the tests and leaves `work` pointing at the last
// folder used, so that a test can look at what was or wasn't written.
class UpdateArchiveUnpacking : public ::testing::Test {
protected:
    // Writes the archive and unpacks it into a new work folder; the error text or "".
    std::string unpack(const std::string& zip, const UpdateInstaller::UnpackLimits& limits = {}) {
        // A new folder for each run keeps leftovers of one row from touching the next. The names
        // count from "work1", and the deep tree test relies on that name.
        work = tmp / ("work" + std::to_string(++runs));
        fs::create_directories(work);
        writeFile(work / "update.zip", zip);
        // `app` is set only when unpacking succeeds; after a refusal it still holds the bundle of
        // an earlier run, or nothing.
        return clientError([&] { app = UpdateInstaller::unpackArchive(work / "update.zip", work, limits); });
    }
    TempDir tmp;
    fs::path work, app;
    int runs = 0;
};

TEST_F(UpdateArchiveUnpacking, OneBundleWithModesAndInnerLinks) {
    // Folders such as Contents/Linux have no entries of their own, so the extractor has to make
    // them from the file paths. Inner.app lies inside One.app and must not count as a second
    // bundle.
    ASSERT_EQ(unpack(zipBytes({
                  {"One.app/", 'd', "", 0755},
                  {"One.app/Contents/Linux/ZorvyAI", '-', "#!/bin/sh\n", 0755, true},
                  {"One.app/Contents/Resources/a.txt", '-', "a", 0644},
                  {"One.app/Contents/Resources/b.txt", 'l', "a.txt", 0777},
                  {"One.app/Contents/Frameworks/Inner.app/", 'd', "", 0755},
                  {"One.app/Contents/Linux/setuid", '-', "x", 04755},
              })),
              "");
    // The result is the resolved path, so it is compared with the canonical form in case the
    // temporary folder is itself reached through a link.
    EXPECT_EQ(app, fs::canonical(work / "extracted/One.app"));
    EXPECT_EQ(fs::read_symlink(app / "Contents/Resources/b.txt"), "a.txt");
    struct stat st {};
    ASSERT_EQ(::stat((app / "Contents/Linux/ZorvyAI").c_str(), &st), 0);
    // The mask 07777 includes the set-id bits, so a leftover 04000 would show up in these
    // comparisons; 0777 would hide it.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((app / "Contents/Linux/setuid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // set-id bits dropped
    ASSERT_EQ(::stat((work / "extracted").c_str(), &st), 0);
    // The staging folder is closed to other users while it holds files that have not yet been
    // checked.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpdateArchiveUnpacking, RefusedTreesWithTheirTexts) {
    struct Row {
        const char* name;
        std::vector<ZipEntrySpec> entries;
        std::string expected;
    };
    // The search for bundles goes into ordinary folders (Extras/Two.app is found), but passes over
    // hidden names and links, so those rows end with no bundle at all. The link "One.app/top" to
    // ".." resolves to the staging folder itself: that is not outside it, yet it is refused too,
    // so a link has to lead to something strictly below.
    const Row rows[] = {
        {"two bundles", {{"One.app/", 'd'}, {"One.app/x", '-', "1"}, {"Extras/Two.app/", 'd'}, {"Extras/Two.app/y", '-', "2"}},
         "The ZIP must contain exactly one app bundle."},
        {"no bundle", {{"readme.txt", '-', "x"}}, "The ZIP must contain exactly one app bundle."},
        {"hidden bundle only", {{".Hidden.app/", 'd'}, {".Hidden.app/x", '-', "x"}}, "The ZIP must contain exactly one app bundle."},
        {"bundle as a link", {{"Real/", 'd'}, {"One.app", 'l', "Real"}}, "The ZIP must contain exactly one app bundle."},
        {"link out of the staging folder", {{"One.app/", 'd'}, {"One.app/out", 'l', "/etc"}},
         "The ZIP contains a symlink outside the staging directory."},
        {"link up and out", {{"One.app/", 'd'}, {"One.app/up", 'l', "../../.."}},
         "The ZIP contains a symlink outside the staging directory."},
        {"link at the staging folder itself", {{"One.app/", 'd'}, {"One.app/top", 'l', ".."}},
         "The ZIP contains a symlink outside the staging directory."},
    };
    for (const auto& row : rows) EXPECT_EQ(unpack(zipBytes(row.entries)), archivePrefix + row.expected) << row.name;
}

// Archives the disk cannot hold as written (a name past the file system's limit, two
// spellings of one path, a file with entries below it) are refused with their own texts
// before anything is written, not with the file system's.
TEST_F(UpdateArchiveUnpacking, TreesTheDiskCannotHoldAreRefusedBeforeWriting) {
    struct Row {
        const char* name;
        std::vector<ZipEntrySpec> entries;
        std::string expected;
    };
    // Each row passes the listing and breaks one preflight rule. The names of 300 bytes fit the
    // ZIP format well enough, so it is the rule and not the format that stops them.
    const Row rows[] = {
        {"300-byte file name", {{"One.app/", 'd'}, {"One.app/" + std::string(300, 'n'), '-', "x"}},
         "The ZIP contains a name longer than 255 bytes."},
        {"300-byte folder name", {{"One.app/", 'd'}, {"One.app/" + std::string(300, 'n') + "/", 'd'}},
         "The ZIP contains a name longer than 255 bytes."},
        {"empty piece beside the path without it", {{"One.app/", 'd'}, {"One.app//a", '-', "x"}, {"One.app/a", '-', "y"}},
         "The ZIP contains duplicate or case-colliding paths."},
        {"file with a file below it", {{"One.app/", 'd'}, {"One.app/a", '-', "x"}, {"One.app/a/b", '-', "y"}},
         "The ZIP contains an entry below a file."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(unpack(zipBytes(row.entries)), archivePrefix + row.expected) << row.name;
        // The staging folder itself must not exist, which shows that the refusal came before the
        // first write and not after a cleanup.
        EXPECT_FALSE(fs::exists(work / "extracted")) << row.name;
    }
    // A name of exactly 255 bytes behind a double slash still unpacks: the empty piece is dropped
    // and its slash is not counted as part of the name.
    EXPECT_EQ(unpack(zipBytes({{"One.app/", 'd'}, {"One.app//" + std::string(255, 'n'), '-', "x"}})), "");
}

// A link entry and a write below it: refused before anything is written, and nothing
// lands outside the staging folder.
TEST_F(UpdateArchiveUnpacking, LinkThenWriteLeavesNothingOutside) {
    const fs::path outside = tmp / "home-u";
    fs::create_directories(outside);
    EXPECT_EQ(unpack(zipBytes({
                  {"X.app/", 'd'},
                  {"X.app/l", 'l', outside.string()},
                  {"X.app/l/.profile", '-', "echo owned\n"},
              })),
              archivePrefix + "The ZIP contains a path traversal entry.");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(work / "extracted"));

    // The extractor alone never follows a link either: a link in the way of a write fails
    // the write.
    const std::string zip = zipBytes({{"X.app/", 'd'}, {"X.app/l", 'l', outside.string()}, {"X.app/l/.profile", '-', "x"}});
    writeFile(tmp / "raw.zip", zip);
    fs::create_directories(tmp / "raw");
    // Listing alone applies none of the rules about links, so the entries preflight would refuse
    // can be handed straight to the extractor.
    auto entries = UpdateArchive::list(tmp / "raw.zip");
    fs::create_directories(tmp / "raw/X.app");
    ASSERT_EQ(::symlink(outside.c_str(), (tmp / "raw/X.app/l").c_str()), 0);
    // Index 1 is "X.app/l". Left in, the extractor would try to make the link itself, and a
    // failure there would say nothing about the write below it.
    entries.erase(entries.begin() + 1);  // the link is already in the way
    // The kind of exception is left open; what counts is that the write fails and, on the next
    // line, that the folder behind the link stays empty.
    EXPECT_ANY_THROW(UpdateArchive::extract(tmp / "raw.zip", entries, tmp / "raw"));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(UpdateArchiveUnpacking, NoEntryWrittenPastItsDeclaredSizeOrWithAWrongChecksum) {
    // Entry 0 is the folder and entry 1 the data file, which is why the two changes below name
    // index 1. Both change only what the directory says about the file, not its contents.
    const std::string good = zipBytes({{"One.app/", 'd'}, {"One.app/data", '-', std::string(1000, 'z'), 0644, true}});
    std::string crc = good;
    setCentralCRC(crc, 1, 0x12345678);
    EXPECT_NE(unpack(crc), "");
    std::string longer = zipBytes({{"One.app/", 'd'}, {"One.app/data", '-', "0123456789"}});
    setCentralSizes(longer, 1, 10, 4);  // declares 4 bytes, holds 10
    EXPECT_NE(unpack(longer), "");
    struct stat st {};
    // Whether a partial file remains is left open, but if it does it may hold at most the 4 bytes
    // declared.
    if (::lstat((work / "extracted/One.app/data").c_str(), &st) == 0) EXPECT_LE(st.st_size, 4);
    // The unchanged archive unpacks, so the first refusal above is due to the altered checksum and
    // not to the way the archive was built.
    EXPECT_EQ(unpack(good), "");
}

// A deep tree listed in no particular order, deeper than the folders the extractor keeps
// open: every file lands in its folder, a read-only folder gets its mode after what it holds
// was written, and the tree checks see a link at the bottom.
TEST_F(UpdateArchiveUnpacking, DeepTreesInAnyOrderLandWhole) {
    const int depth = 300;
    // Builds One.app with 300 nested folders named "d". Only every tenth has an entry of its own,
    // so the others must be made from the paths below them. Every fifth holds a file and a side
    // folder with a file, and the link sits in the last one.
    const auto tree = [&](const std::string& deepLink) {
        std::vector<ZipEntrySpec> entries = {{"One.app/", 'd'}};
        std::string folder = "One.app";
        for (int level = 0; level < depth; ++level) {
            folder += "/d";
            if (level % 10 == 0) entries.push_back({folder + "/", 'd', "", level == 140 ? 0500u : 0755u});
            if (level % 5 == 0) {
                entries.push_back({folder + "/f" + std::to_string(level), '-', std::to_string(level)});
                entries.push_back({folder + "/s" + std::to_string(level) + "/g", '-', "side " + std::to_string(level)});
            }
        }
        entries.push_back({folder + "/link", 'l', deepLink});
        // With all but the first entry reversed, the deepest paths come first and a folder's own
        // entry comes after what it holds. The swap then moves one entry out of line, so that the
        // list is not sorted in either direction.
        std::reverse(entries.begin() + 1, entries.end());
        std::swap(entries[5], entries[entries.size() / 2]);
        return zipBytes(entries);
    };
    // The link lies in the folder of level 299. Four steps up lead to level 295, which has a file
    // "f295" since 295 is a multiple of 5, so the target exists and is inside the bundle.
    ASSERT_EQ(unpack(tree("../../../../f295")), "");
    fs::path at = app;
    for (int level = 0; level < depth; ++level) {
        at /= "d";
        if (level % 5 != 0) continue;
        EXPECT_EQ(readFile(at / ("f" + std::to_string(level))), std::to_string(level)) << level;
        EXPECT_EQ(readFile(at / ("s" + std::to_string(level)) / "g"), "side " + std::to_string(level)) << level;
    }
    // After the loop `at` is the last folder, and reading through the link gives the text of f295.
    EXPECT_EQ(readFile(at / "link"), "295");
    struct stat st {};
    // Follows 141 folders, levels 0 to 140, to the one listed with mode 0500. It reads `work` at
    // each call, so the same helper serves the second run as well.
    const auto readOnly = [&] {
        fs::path folder = work / "extracted/One.app";
        for (int level = 0; level <= 140; ++level) folder /= "d";
        return folder;
    };
    ASSERT_EQ(::stat(readOnly().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
    ::chmod(readOnly().c_str(), 0700);  // so the temporary folder can be removed

    std::string out;
    // 303 steps: 300 lead from the link's folder to One.app, then one each to "extracted", to
    // "work2" and to the temporary folder. From there "work1" is the folder of the first run, so
    // the target exists and the link is refused for where it leads, not for leading nowhere.
    for (int level = 0; level < depth + 3; ++level) out += "../";
    EXPECT_EQ(unpack(tree(out + "work1")), archivePrefix + "The ZIP contains a symlink outside the staging directory.");
    ::chmod(readOnly().c_str(), 0700);
}

// The sizes the archive declares are held against the manifest's archive size and the free
// space before anything is written.
TEST_F(UpdateArchiveUnpacking, DeclaredSizesBoundedByTheArchiveAndTheFreeSpace) {
    const std::uint64_t data = 64'000;
    const std::string zip = zipBytes({{"One.app/", 'd'}, {"One.app/data", '-', std::string(data, 'z'), 0644, true}});
    // The archive really is under 4,000 bytes. If the bound came from the file's own size, sixteen
    // times that would stay below 64,000 and the first row would be refused, so the rows show that
    // the given archiveBytes is what counts.
    ASSERT_LT(zip.size(), data / 16);
    using Limits = UpdateInstaller::UnpackLimits;
    // A fixed answer for the free space, whatever path is asked about, so the result doesn't
    // depend on the disk the tests run on.
    const auto capacity = [](std::uint64_t bytes) { return [bytes](const fs::path&) { return bytes; }; };
    const std::string tooLarge = archivePrefix + "The expanded ZIP is too large.";
    const std::string noSpace = archivePrefix + "There is not enough free disk space.";
    struct Row {
        const char* name;
        Limits limits;
        std::string expected;  // "" unpacks
    };
    // 4,000 × 16 = 64,000 is just enough, while 3,999 × 16 = 63,984 is too little. The free space
    // must be greater than the declared size, not equal to it. A capacity of 0 means it could not
    // be read, and then the check is left out, not failed.
    const Row rows[] = {
        {"sixteen times the archive", {.archiveBytes = data / 16}, ""},
        {"a byte more than sixteen times", {.archiveBytes = data / 16 - 1}, tooLarge},
        {"a tiny archive for the size", {.archiveBytes = 1}, tooLarge},
        {"no archive size: only the fixed bound", {}, ""},
        {"free space one byte above", {.capacity = capacity(data + 1)}, ""},
        {"free space of exactly the size", {.capacity = capacity(data)}, noSpace},
        {"free space unreadable", {.capacity = capacity(0)}, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(unpack(zip, row.limits), row.expected) << row.name;
        if (!row.expected.empty()) EXPECT_FALSE(fs::exists(work / "extracted")) << row.name;
    }
}

// The unpacking asks before every entry whether to go on, and stops there.
TEST_F(UpdateArchiveUnpacking, CancelledBetweenEntries) {
    std::vector<ZipEntrySpec> entries = {{"One.app/", 'd'}};
    for (int i = 0; i < 50; ++i) entries.push_back({"One.app/f" + std::to_string(i), '-', "x"});
    int asked = 0;
    bool cancelled = false;
    work = tmp / "cancelled";
    fs::create_directories(work);
    writeFile(work / "update.zip", zipBytes(entries));
    try {
        // The first 20 questions are answered with "go on" and the 21st with "stop". The cancel
        // has an exception type of its own, caught here directly and not turned into an error
        // text.
        UpdateInstaller::unpackArchive(work / "update.zip", work, {.cancelled = [&] { return ++asked > 20; }});
    } catch (const UpdateTransferCancelled&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // Only loose bounds are checked: some files were written, but not all 50. The exact count
    // would depend on how often the extractor asks while it works on one entry.
    const auto written = std::distance(fs::directory_iterator(work / "extracted/One.app"), fs::directory_iterator());
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 50);
}

// Asked often enough that a cancel stops the unpacking where it comes: inside one large
// file (the file stays short of its size) and among entries that write no file (folders
// and links, not all of them made).
TEST_F(UpdateArchiveUnpacking, CancelledInsideAFileAndAmongFolders) {
    // Lets the given number of questions pass and cancels at the next one. It returns true only if
    // the cancel came out as its exception, and leaves `work` at the folder used, so the caller
    // can look at what was written.
    const auto cancelledAfter = [&](const std::vector<ZipEntrySpec>& entries, int answers) {
        work = tmp / ("cancelled" + std::to_string(++runs));
        fs::create_directories(work);
        writeFile(work / "update.zip", zipBytes(entries));
        int asked = 0;
        try {
            UpdateInstaller::unpackArchive(work / "update.zip", work, {.cancelled = [&] { return ++asked > answers; }});
        } catch (const UpdateTransferCancelled&) {
            return true;
        }
        return false;
    };
    const std::string large(4 << 20, 'z');
    // With only two entries, one question for each would never reach the fifth. The cancel can
    // come only if the extractor also asks while it writes the 4 MiB.
    EXPECT_TRUE(cancelledAfter({{"One.app/", 'd'}, {"One.app/large", '-', large}}, 4));
    EXPECT_LT(fs::file_size(work / "extracted/One.app/large"), large.size());

    std::vector<ZipEntrySpec> folders = {{"One.app/", 'd'}};
    for (int i = 0; i < 50; ++i) folders.push_back({"One.app/d" + std::to_string(i) + "/", 'd'});
    // No file data is written here, so questions asked only while copying bytes would never come;
    // the 21st has to come from the folder entries themselves.
    EXPECT_TRUE(cancelledAfter(folders, 20));
    EXPECT_LT(std::distance(fs::directory_iterator(work / "extracted/One.app"), fs::directory_iterator()), 50);
}

// A link whose target holds a NUL byte is refused: the system would make a link to the text
// before it, a target the archive does not name.
TEST_F(UpdateArchiveUnpacking, ALinkTargetWithANulByteIsRefused) {
    // The length 26 is given because a string made from the bare literal would end at the NUL. The
    // text before it, "a.txt", names a real file beside the link, so a shortened link would look
    // harmless to the tree check afterwards.
    EXPECT_EQ(unpack(zipBytes({{"One.app/", 'd'},
                               {"One.app/a.txt", '-', "a"},
                               {"One.app/l", 'l', std::string("a.txt\0/../../../etc/passwd", 26)}})),
              archivePrefix + "The ZIP entry One.app/l is not a readable link.");
    // Looks at the path itself without following it, so even a link leading nowhere would be
    // noticed.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(work / "extracted/One.app/l")));
}

// The checks after unpacking, on trees the extractor never makes: one row per failure,
// the exact text with its prefix.
TEST(UpdateStagingChecks, UninspectableTreesSpecialFilesAndEscapedBundles) {
    TempDir tmp;
    // Sets up the ways out that are tried below: a link inside staging to a bundle elsewhere, a
    // sibling folder whose name begins like the staging folder's, and a link to staging itself,
    // which is a permitted way in.
    const fs::path staging = tmp / "extracted";
    fs::create_directories(staging / "One.app/Contents");
    fs::create_directories(tmp / "extracted-2/One.app");
    fs::create_directories(tmp / "outside/Two.app");
    fs::create_symlink(tmp / "outside/Two.app", staging / "Linked.app");
    fs::create_symlink(staging, tmp / "staging-link");
    writeFile(tmp / "plain-file", "x");
    fs::create_directories(tmp / "special/One.app");
    ASSERT_EQ(::mkfifo((tmp / "special/One.app/pipe").c_str(), 0644), 0);

    const std::string uninspectable = archivePrefix + "The extracted files could not be inspected.";
    const std::string escaped = archivePrefix + "The app bundle escaped the staging directory.";
    using UpdateInstaller::bundleInsideStaging;
    struct Row {
        const char* name;
        std::function<void()> body;
        std::string expected;  // "" passes
    };
    // Paths are judged once resolved and piece by piece. "extracted/One.app/../../outside/Two.app"
    // begins with the staging path but ends beside it, and "extracted-2" shares its letters but is
    // another folder. Staging reached through a link passes, because both sides resolve to the
    // same place.
    const Row rows[] = {
        {"tree check, no staging folder", [&] { UpdateInstaller::validateExtractedTree(tmp / "missing"); }, uninspectable},
        {"tree check, staging is a file", [&] { UpdateInstaller::validateExtractedTree(tmp / "plain-file"); }, uninspectable},
        {"bundle search, no staging folder", [&] { UpdateInstaller::findSingleApp(tmp / "missing"); }, uninspectable},
        {"bundle search, staging is a file", [&] { UpdateInstaller::findSingleApp(tmp / "plain-file"); }, uninspectable},
        {"a pipe in the tree", [&] { UpdateInstaller::validateExtractedTree(tmp / "special"); },
         archivePrefix + "The ZIP contains a special file type."},
        {"bundle inside", [&] { bundleInsideStaging(staging / "One.app", staging); }, ""},
        {"bundle inside, staging reached through a link", [&] { bundleInsideStaging(tmp / "staging-link/One.app", tmp / "staging-link"); }, ""},
        {"bundle through a link out", [&] { bundleInsideStaging(staging / "Linked.app", staging); }, escaped},
        {"bundle through dot-dot", [&] { bundleInsideStaging(staging / "One.app/../../outside/Two.app", staging); }, escaped},
        {"bundle in a sibling sharing the prefix", [&] { bundleInsideStaging(tmp / "extracted-2/One.app", staging); }, escaped},
        {"the staging folder itself", [&] { bundleInsideStaging(staging, staging); }, escaped},
    };
    for (const auto& row : rows) EXPECT_EQ(clientError(row.body), row.expected) << row.name;
    // The caller gets the resolved path back, not the one through the link that it passed in.
    EXPECT_EQ(bundleInsideStaging(tmp / "staging-link/One.app", tmp / "staging-link"), fs::canonical(staging / "One.app"));
}

TEST(UpdateBackup, NamedAfterVersionAndBuildAndChecked) {
    TempDir tmp;
    // The fake environment sends the backups below the temporary folder, so the data folder of the
    // user running the tests isn't touched.
    zorvy::FakeEnvironment env;
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    env.setHome(tmp.path());
    const fs::path current = tmp / "apps/Zorvy AI.app";
    BundleOptions options;
    options.version = "1.2.3";
    options.build = "45";
    makeSignedBundle(current, options);
    const fs::path backup = UpdateInstaller::createBackup(current, "1.2.3", "45", env);
    EXPECT_EQ(backup.parent_path(), tmp / "data/ai.zorvy.mac/Update Backups");
    const std::string name = backup.filename().string();
    const std::string head = "Zorvy AI-1.2.3-45-";
    // The head has 18 bytes, the UUID 36 and ".app" 4, so 58 in all. The test stops here on a
    // mismatch, because the pieces cut out below depend on the length.
    ASSERT_EQ(name.size(), head.size() + 36 + 4) << name;
    EXPECT_EQ(name.substr(0, head.size()), head);
    EXPECT_EQ(name.substr(name.size() - 4), ".app");
    const std::string uuid = name.substr(head.size(), 36);
    EXPECT_TRUE(zorvy::isUuid(uuid)) << uuid;
    // Uppercasing changes nothing, so the UUID was already written in capitals.
    EXPECT_EQ(uuid, zorvy::text::uppercased(uuid));
    struct stat st {};
    ASSERT_EQ(::stat(backup.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readFile(backup / "Contents/Info.plist"), readFile(current / "Contents/Info.plist"));

    // Version and build become part of a file name. A space, slash or colon turns into a dash,
    // while letters, accented ones too, and digits, dots, underscores and dashes stay. Seventy
    // digits are cut to 64, and an empty text stays empty.
    const std::pair<std::string, std::string> names[] = {
        {"1.2.3", "1.2.3"}, {"1 2/3", "1-2-3"}, {"", ""}, {"v\u00e9_r-1", "v\u00e9_r-1"},
        {std::string(70, '7'), std::string(64, '7')}, {"a:b", "a-b"},
    };
    for (const auto& [in, out] : names) EXPECT_EQ(UpdateInstaller::safeFilenameComponent(in), out) << in;

    // A copy that returns without leaving anything at the backup's path.
    EXPECT_EQ(clientError([&] { UpdateInstaller::createBackup(current, "1.2.3", "45", env, [](const fs::path&, const fs::path&) {}); }),
              archivePrefix + "The safety backup could not be created.");
}

// Before the hand-over the client checks, itself, that the replacement and the safety
// backup each satisfy the installed app's signature requirement; the inspection alone
// would pass both.
TEST(UpdateSignatureChecks, TheReplacementAndTheBackupMustBeSignedLikeTheInstalledApp) {
    TempDir tmp;
    zorvy::FakeEnvironment env;
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    env.setHome(tmp.path());
    const fs::path current = tmp / "apps/Zorvy AI.app";
    makeSignedBundle(current);  // 1.0, build 1
    // The version and build match both replacements below, so neither can be refused for being the
    // wrong update.
    UpdateManifest manifest;
    manifest.latestVersion = "1.1";
    manifest.latestBuild = "2";
    BundleOptions newer;
    newer.version = "1.1";
    newer.build = "2";
    makeSignedBundle(tmp / "Trusted.app", newer);
    // Same options as Trusted.app and validly signed, but with another key. The signature
    // requirement is thus the only thing that tells the two apart.
    makeSignedBundle(tmp / "Other.app", newer, otherKeyPem());
    const std::string prefix = "The downloaded app failed code-signature validation: the update: ";
    // Signature failures are a different exception type from the archive errors, so the capture
    // here goes by UpdateSupportError and its kind, not through clientError.
    const auto validation = [&](const fs::path& replacement) {
        return updateErrorDescription(UpdateSupportError::Kind::signature,
                                      [&] { UpdateInstaller::validate(replacement, current, manifest); });
    };
    EXPECT_EQ(validation(tmp / "Trusted.app"), "");
    EXPECT_EQ(validation(tmp / "Other.app"), prefix + "code failed to satisfy specified code requirement(s)");

    // A copy that is not the installed app's signed contents is no backup to trust.
    const auto alteredCopy = [](const fs::path& from, const fs::path& to) {
        // A complete copy first, then one extra file, so the signature and the sealed files are
        // all intact and only the addition can be objected to.
        BundleFiles::copyTree(from, to);
        writeFile(to / "Contents/Resources/extra", "x");
        ::chmod((to / "Contents/Resources/extra").c_str(), 0644);
    };
    EXPECT_EQ(updateErrorDescription(UpdateSupportError::Kind::signature,
                                     [&] { UpdateInstaller::createBackup(current, "1.0", "1", env, alteredCopy); }),
              prefix + "a file was added to the sealed bundle: Contents/Resources/extra");
    // The same bundle with the ordinary copy passes, so the refusal above comes from the added
    // file.
    EXPECT_EQ(updateErrorDescription(UpdateSupportError::Kind::signature,
                                     [&] { UpdateInstaller::createBackup(current, "1.0", "1", env); }),
              "");
}

TEST(UpdateHelperStart, CommandLineAndMissingHelper) {
    TempDir tmp;
    zorvy::FakeEnvironment env;
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    UpdateManifest manifest;
    manifest.latestVersion = "1.1";
    manifest.latestBuild = "2";
    // The current app is given with a final slash and expected without it; the other paths go in
    // as they are.
    const auto line = UpdateInstaller::helperCommandLine("/A.app/Contents/Helpers/ZorvyAIUpdateHelper", 4242, "/A.app/",
                                                         "/w/extracted/A.app", "/b/B.app", "1.0", "1", manifest, "/f/UpdateFailure.txt");
    // Each value is an argument of its own, so a path with a space, as in "Zorvy AI.app", needs no
    // quoting. The whole list is compared, which fixes the order and the spelling of the options
    // too.
    const std::vector<std::string> expected = {
        "/A.app/Contents/Helpers/ZorvyAIUpdateHelper", "--parent-pid", "4242", "--current-app", "/A.app",
        "--replacement-app", "/w/extracted/A.app", "--backup-app", "/b/B.app", "--old-version", "1.0", "--old-build", "1",
        "--expected-version", "1.1", "--expected-build", "2", "--failure-marker", "/f/UpdateFailure.txt"};
    EXPECT_EQ(line, expected);

    const fs::path app = tmp / "Zorvy AI.app";
    const fs::path helper = app / "Contents/Helpers/ZorvyAIUpdateHelper";
    const std::string prefix = "The update helper could not be started. ";
    const std::string missing = prefix + "The signed helper is missing from the app bundle.";
    const std::string cannotStart = prefix + "cannot start " + helper.string() + ": ";
    struct Row {
        const char* name;
        char type;  // '-' file, 'l' link to /bin/true, 'd' folder
        std::string content;
        unsigned mode;
        std::string expected;
    };
    // The first three are refused by a look at the file, with one text: the helper must be a
    // regular, executable file, and a link doesn't do even if it leads to a program. The last two
    // pass that look and fail only when the system tries to run them, and its reason has to come
    // back to the caller. The ELF literal is split because "\x7fE" would read the E as another hex
    // digit.
    const Row rows[] = {
        {"not executable", '-', "#!/bin/sh\n", 0644, missing},
        {"a link to a program", 'l', "", 0, missing},
        {"a folder", 'd', "", 0755, missing},
        {"no program format", '-', "\x7f" "ELF but no more", 0755, cannotStart + "Exec format error"},
        {"interpreter missing", '-', "#!/nonexistent/interpreter\n", 0755, cannotStart + "No such file or directory"},
    };
    for (const auto& row : rows) {
        // Clears the file, link or folder of the row before. remove_all takes away a link itself,
        // not what it points to, so /bin/true is left alone.
        fs::remove_all(helper);
        fs::create_directories(helper.parent_path());
        if (row.type == 'l') {
            fs::create_symlink("/bin/true", helper);
        } else if (row.type == 'd') {
            fs::create_directory(helper);
        } else {
            writeFile(helper, row.content);
            ::chmod(helper.c_str(), row.mode);
        }
        EXPECT_EQ(clientError([&] { UpdateInstaller::launchHelper(app, app, app, "1.0", "1", manifest, env); }), row.expected)
            << row.name;
    }
}

TEST(UpdateRunningApplication, OnlyThePackagedApp) {
    TempDir tmp;
    const std::string notPackaged = "The update helper could not be started. Updates can only be installed from the packaged Zorvy AI app.";
    // Makes a bundle with the given identifier and returns the path of the executable in it, which
    // is what currentApplication starts from.
    auto bundle = [&](const std::string& name, const std::string& identifier) {
        BundleOptions options;
        options.identifier = identifier;
        makeBundle(tmp / name, options);
        return tmp / name / "Contents/Linux/ZorvyAI";
    };
    // The ending ".APP" is accepted in capitals, but the identifier in the next line is not: there
    // a difference in case alone makes the app count as not packaged.
    EXPECT_EQ(UpdateInstaller::currentApplication(bundle("Zorvy AI.APP", "ai.zorvy.mac")), tmp / "Zorvy AI.APP");
    EXPECT_EQ(clientError([&] { UpdateInstaller::currentApplication(bundle("Other.app", "AI.zorvy.mac")); }), notPackaged);
    EXPECT_EQ(clientError([&] { UpdateInstaller::currentApplication(tmp / "build/ZorvyAI"); }), notPackaged);
    // Through a link to the executable: the bundle the link leads to.
    fs::create_directories(tmp / "bin");
    // Started through a link, the app is looked for above the real executable; above the link
    // itself, in "bin", there is no bundle.
    fs::create_symlink(tmp / "Zorvy AI.APP/Contents/Linux/ZorvyAI", tmp / "bin/zorvy");
    EXPECT_EQ(UpdateInstaller::currentApplication(tmp / "bin/zorvy"), tmp / "Zorvy AI.APP");
}

class UpdateDownload : public ::testing::Test {
protected:
    // The server's own certificate authority goes into the settings, so that HTTPS to the local
    // fixture is accepted without turning off the certificate check.
    UpdateDownload() : server(tmp.path()) {
        settings.baseAddress = server.url("/update/");
        settings.certificateAuthorityFile = server.caFile();
        fs::create_directories(work);
    }
    // Size and checksum are taken from `body`, not from what the server sends. A test makes a
    // mismatch by giving the server a different answer for the same path.
    UpdateManifest manifestFor(const std::string& path, const std::string& body) {
        UpdateManifest m;
        m.downloadURL = server.url(path);
        m.sizeBytes = body.size();
        m.sha256 = zorvy::hexLower(zorvy::sha256(body).data(), 32);
        return m;
    }
    std::string downloadError(const UpdateManifest& m) {
        return clientError([&] { UpdateInstaller::download(m, settings, work); });
    }
    // The order of the members matters: the server is built from the path of `tmp`, and so is
    // `work`, so `tmp` has to be declared, and thereby built, before them.
    TempDir tmp;
    UpdateServerFixture server;
    UpdateClientSettings settings;
    fs::path work = tmp / "work";
};

TEST_F(UpdateDownload, ArchiveSizeStatusAndEveryHop) {
    const std::string body(5000, 'a');
    server.answer("/a.zip", {200, body});
    const fs::path archive = UpdateInstaller::download(manifestFor("/a.zip", body), settings, work);
    EXPECT_EQ(archive, work / "update.zip");
    EXPECT_EQ(readFile(archive), body);
    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // The archive can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NO_THROW(UpdateInstaller::verifyArchive(archive, manifestFor("/a.zip", body)));
    // Downloading and verifying are separate steps: download checks the size, and the checksum is
    // compared only when verifyArchive is called.
    EXPECT_EQ(clientError([&] { UpdateInstaller::verifyArchive(archive, manifestFor("/a.zip", body + "x")); }),
              "The download failed SHA-256 verification. The app was not changed.");
    // Removed so that the archive read at the end of the test is the one fetched through the
    // redirect, not this one.
    fs::remove(archive);

    server.answer("/short.zip", {200, body.substr(1)});
    EXPECT_EQ(downloadError(manifestFor("/short.zip", body)),
              "The download size did not match the manifest (expected 5000 bytes, received 4999).");
    server.answer("/long.zip", {200, body + "b"});
    EXPECT_EQ(downloadError(manifestFor("/long.zip", body)),
              "The download size did not match the manifest (expected 5000 bytes, received 5001).");
    // An endless body is read to one byte past the announced size and no further.
    server.answer("/endless.zip", {200, "", {}, true});
    // "Received 5001" is where reading stopped, not what the server had to offer: one byte too
    // many is enough to know that the size is wrong.
    EXPECT_EQ(downloadError(manifestFor("/endless.zip", body)),
              "The download size did not match the manifest (expected 5000 bytes, received 5001).");
    server.answer("/gone.zip", {404, "missing"});
    EXPECT_EQ(downloadError(manifestFor("/gone.zip", body)),
              "The update server returned an invalid response. The ZIP download did not return HTTP 2xx.");
    // A redirect to plain HTTP, even with the right body behind it, and credentials on a hop.
    server.redirect("/to-http.zip", "http://127.0.0.1:1/a.zip");
    // Nothing has to listen on port 1, because the address is refused before a connection is made;
    // otherwise the error would be about the connection. The second address is HTTPS but carries a
    // user and password, and gets the same text.
    EXPECT_EQ(downloadError(manifestFor("/to-http.zip", body)), "The download was redirected to a non-HTTPS address.");
    server.redirect("/to-user.zip", "https://user:pw@127.0.0.1:1/a.zip");
    EXPECT_EQ(downloadError(manifestFor("/to-user.zip", body)), "The download was redirected to a non-HTTPS address.");
    server.redirect("/hop.zip", server.url("/a.zip"));
    // A redirect as such is allowed as long as the next address is HTTPS and free of credentials.
    EXPECT_EQ(downloadError(manifestFor("/hop.zip", body)), "");
    EXPECT_EQ(readFile(work / "update.zip"), body);
    // Data arrives under the ".download" name, and after a successful download only update.zip may
    // be left.
    EXPECT_FALSE(fs::exists(work / "update.zip.download"));
}

// A server that sends a byte now and then is given up at the low-speed limit, not after the
// hour the download may take. (The limit here is a thousand times what the server sends.)
TEST_F(UpdateDownload, ATricklingServerIsGivenUpAtTheLowSpeedLimit) {
    const std::string body(5000, 'a');
    UpdateServerFixture::Answer trickle{200, body};
    // With a byte every 100 milliseconds the 5,000 bytes would take more than eight minutes, so
    // without the limit the test would run on noticeably.
    trickle.trickleMilliseconds = 100;
    server.answer("/slow.zip", trickle);
    settings.lowSpeedBytesPerSecond = 10'000;
    settings.lowSpeedSeconds = 1;
    std::string error;
    try {
        UpdateInstaller::download(manifestFor("/slow.zip", body), settings, work);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("Operation too slow"), std::string::npos) << error;
    // Fewer bytes sent than the body holds shows that the transfer was cut off, not merely
    // reported as slow at the end.
    EXPECT_LT(server.trickledBytes(), body.size());
    EXPECT_FALSE(fs::exists(work / "update.zip"));
    EXPECT_FALSE(fs::exists(work / "update.zip.download"));
    // The test sets its own limits, so the defaults are checked apart; a zero there could leave
    // real downloads without any low-speed limit.
    const UpdateClientSettings defaults;
    EXPECT_GT(defaults.lowSpeedBytesPerSecond, 0);
    EXPECT_GT(defaults.lowSpeedSeconds, 0);
}

TEST(UpdateFreeSpace, ThreeTimesTheArchiveIsNotEnough) {
    TempDir tmp;
    const std::uint64_t capacity = UpdateInstaller::availableCapacity(tmp.path());
    // A capacity of 0 can stand for a failed reading, and the comparison below would then prove
    // nothing.
    ASSERT_GT(capacity, 3u);
    UpdateManifest m;
    m.downloadURL = "https://127.0.0.1:1/never";
    // Three times this size is about 3,000,000 bytes over the free space. With 9,000,000,000 bytes
    // free the manifest says 3,001,000,000, and three times that is 9,003,000,000.
    m.sizeBytes = capacity / 3 + 1'000'000;  // a margin for the disk's own changes
    UpdateClientSettings settings;
    // The address has no server behind it, so getting the disk space text and not a connection
    // error shows that space is checked before any request.
    EXPECT_EQ(clientError([&] { UpdateInstaller::download(m, settings, tmp.path()); }),
              archivePrefix + "There is not enough free disk space.");
    EXPECT_FALSE(fs::exists(tmp / "update.zip.download"));
}
