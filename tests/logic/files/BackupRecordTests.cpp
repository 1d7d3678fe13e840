/*
 * Pins down how the backup journal looks on disk, from the JSON text of one record up to the
 * folders, modes and saved copies around it. The first tests pass in-memory records through
 * encodeRecordText and decodeRecordText. The fixture-based ones perform real operations and then
 * inspect what landed under the state folder. They read records back newest first, so at(0) is the
 * latest operation, and they change a stored record only through update while holding the
 * exclusive lock.
 */
#include "files/BackupRecord.h"
#include "files/FileSystemItems.h"

#include "logic/files/FilesTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/Text.h"
#include "common/Uuid.h"
#include "common/AgentDate.h"

using namespace zorvy;
using namespace zorvy::files;
using namespace zorvy::files::testing;

namespace {

// Leaves the status and the optional times and failure unset, so the format test can check both
// the default "prepared" and that unset members are omitted.
Record sampleRecord() {
    Record r;
    r.id = "00000000000000000001-0a1b2c3d-0000-4000-8000-000000000001";
    r.userID = 7;
    r.operation = "write";
    r.createdAt = "2024-03-05T14:07:09.250000+05:00";
    // The first path holds a space and slashes to show how text is escaped. The second snapshot
    // has only a path and a kind, so its three empty members would show up as nulls if the encoder
    // wrote them.
    r.snapshots = {{"/work/a b/notes.txt", SnapshotKind::file, "snapshot-0", 5,
                    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
                   {"/work/new.txt", SnapshotKind::absent, std::nullopt, std::nullopt, std::nullopt}};
    return r;
}

}  // namespace

TEST(BackupRecordFormat, WritesSortedMembersWithoutNullsAndWithPlainSlashes) {
    const std::string text = encodeRecordText(sampleRecord());
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_NE(text.find("\"/work/a b/notes.txt\""), std::string::npos);
    for (const char* absent : {"reversesOperationID", "completedAt", "undoneAt", "failure"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // Members in ascending key order, one per line.
    std::vector<std::string> order = {"\"createdAt\"", "\"eligibleForUndo\"", "\"id\"",     "\"operation\"",
                                      "\"schemaVersion\"", "\"snapshots\"", "\"status\"", "\"userID\""};
    // The strict comparison below holds for the first key too, because the opening brace occupies
    // offset 0.
    std::size_t at = 0;
    for (const auto& key : order) {
        std::size_t found = text.find(key);
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, at) << key;
        at = found;
    }
    // Members inside a snapshot are sorted as well. find returns the first match, which lies in
    // the file snapshot, since the absent one has no size, digest or stored name.
    EXPECT_LT(text.find("\"byteCount\""), text.find("\"kind\""));
    EXPECT_LT(text.find("\"path\""), text.find("\"sha256\""));
    EXPECT_LT(text.find("\"sha256\""), text.find("\"storedName\""));
    EXPECT_NE(text.find("\n  \"createdAt\""), std::string::npos);
    EXPECT_NE(text.find("\"status\": \"prepared\""), std::string::npos);
}

TEST(BackupRecordFormat, RoundTripsEveryFieldAndStatus) {
    Record r = sampleRecord();
    // One-letter values are enough here: they come back unchanged, so the times are carried as
    // text and not parsed as dates.
    r.reversesOperationID = "x";
    r.completedAt = "c";
    r.undoneAt = "u";
    r.failure = "why";
    r.eligibleForUndo = false;
    for (auto status : {RecordStatus::prepared, RecordStatus::committed, RecordStatus::undone, RecordStatus::rolledBack}) {
        r.status = status;
        auto back = decodeRecordText(encodeRecordText(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r);
    }
    // The stored spellings use underscores, unlike the enumerators. Changing one would make
    // records already on disk unreadable, since an unknown status or kind is rejected.
    EXPECT_EQ(rawText(RecordStatus::rolledBack), "rolled_back");
    EXPECT_EQ(rawText(SnapshotKind::symbolicLink), "symbolic_link");
}

TEST(BackupRecordFormat, ReadsAnyLayoutAndRejectsMalformedDocuments) {
    // The keys are out of order, `extra` is unknown and the schema version is 7, yet the text is
    // accepted and the version number is kept as read.
    const std::string good = R"({"userID":1,"id":"i","schemaVersion":7,"operation":"o","createdAt":"t",
        "eligibleForUndo":true,"status":"committed","snapshots":[{"kind":"absent","path":"/p"}],"extra":[1]})";
    auto r = decodeRecordText(good);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->schemaVersion, 7);
    EXPECT_EQ(r->status, RecordStatus::committed);
    ASSERT_EQ(r->snapshots.size(), 1u);
    EXPECT_FALSE(r->snapshots[0].storedName);

    // Each case replaces one fragment of the good document and leaves well-formed JSON behind, so
    // a refusal comes from the check of that member and not from the parser. The last case shows
    // that an optional member may be missing but must have the right type when present.
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"missing id", R"("id":"i",)", ""},
        {"missing snapshots", R"(,"snapshots":[{"kind":"absent","path":"/p"}])", ""},
        {"userID as text", R"("userID":1)", R"("userID":"1")"},
        {"eligibleForUndo as number", R"("eligibleForUndo":true)", R"("eligibleForUndo":1)"},
        {"unknown status", R"("status":"committed")", R"("status":"done")"},
        {"unknown kind", R"("kind":"absent")", R"("kind":"pipe")"},
        {"snapshot without path", R"(,"path":"/p")", ""},
        {"failure as number", R"("extra":[1])", R"("failure":3)"},
    };
    for (const auto& c : cases) {
        std::string text = good;
        auto at = text.find(c.from);
        // Without this stop, a fragment that no longer occurs in `good` would make replace throw
        // on npos instead of naming the case.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        EXPECT_FALSE(decodeRecordText(text)) << c.what;
    }
    EXPECT_FALSE(decodeRecordText("{not json"));
    // Valid JSON, but an array where an object is needed.
    EXPECT_FALSE(decodeRecordText("[]"));
}

// ---------------------------------------------------------------- store-level format

class BackupJournalFormat : public JournalTest {};

TEST_F(BackupJournalFormat, OperationIdsAreTimeThenLowercaseUuid) {
    // The microsecond count is padded with zeros to 20 digits, so 1700000000123456 becomes
    // 00001700000000123456. With the dash and a 36-character UUID that makes 57 characters. The
    // fixed width lets ids sort as text in time order.
    env.setNow(Instant(std::chrono::microseconds(1700000000123456)));
    std::string id = journal.operationID();
    ASSERT_EQ(id.size(), 57u);
    EXPECT_EQ(id.substr(0, 21), "00001700000000123456-");
    EXPECT_TRUE(isUuid(id.substr(21)));
    EXPECT_EQ(id.substr(21), text::lowercased(id.substr(21)));
    // A time before the epoch is written as zero, which keeps the width and avoids a minus sign
    // that would break the sorting.
    env.setNow(Instant(std::chrono::microseconds(-5)));
    EXPECT_EQ(journal.operationID().substr(0, 20), std::string(20, '0'));
}

TEST_F(BackupJournalFormat, FoldersAndFilesArePrivate) {
    write(work / "a.txt", "hello");
    // The step does nothing: the record and the saved copy are made whether or not the file
    // changes.
    journal.perform(1, "write", {work / "a.txt"}, [] {});
    const fs::path root = state / "file_backups";
    EXPECT_EQ(journal.root(), root);
    for (const auto& folder : {root, root / "users", root / "users" / "1", root / "users" / "1" / "operations"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(root / "coordinator.lock"), 0600u);
    auto all = records();
    ASSERT_EQ(all.size(), 1u);
    const fs::path op = journal.operationRoot(1, all[0].id);
    EXPECT_EQ(modeOf(op), 0700u);
    EXPECT_EQ(modeOf(op / "record.json"), 0600u);
    // Only the record and the saved copy lie in the operation folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(op)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"record.json", "snapshot-0"}));
    // ensureDirectory tightens an existing folder too.
    fs::permissions(root, fs::perms::all);
    FileBackupStore::ensureDirectory(root);
    EXPECT_EQ(modeOf(root), 0700u);
}

TEST_F(BackupJournalFormat, SnapshotsRecordKindsSizesAndDigestsWithGapsForAbsentPaths) {
    write(work / "empty.txt", "");
    fs::create_directories(work / "folder" / "deep");
    write(work / "folder" / "deep" / "x.txt", "0123456789");
    fs::create_symlink(work / "nowhere", work / "dangling");
    ASSERT_EQ(::mkfifo((work / "pipe").c_str(), 0640), 0);
    // The order of this list matters, because each snapshot is numbered by its position in it.
    journal.perform(1, "mixed",
                    {work / "empty.txt", work / "missing", work / "folder", work / "dangling", work / "pipe"}, [] {});
    auto r = records().at(0);
    ASSERT_EQ(r.snapshots.size(), 5u);
    const auto& s = r.snapshots;
    EXPECT_EQ(s[0].kind, SnapshotKind::file);
    EXPECT_EQ(s[0].byteCount, 0);
    EXPECT_EQ(s[0].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(s[1].kind, SnapshotKind::absent);
    EXPECT_FALSE(s[1].storedName || s[1].byteCount || s[1].sha256);
    EXPECT_EQ(s[2].kind, SnapshotKind::directory);
    // The number is the position in the path list. The absent path at position 1 stores nothing,
    // and its number is skipped rather than given to the folder.
    EXPECT_EQ(s[2].storedName, "snapshot-2");
    EXPECT_FALSE(s[2].sha256);
    EXPECT_EQ(read(journal.operationRoot(1, r.id) / "snapshot-2" / "deep" / "x.txt"), "0123456789");
    EXPECT_NE(s[2].byteCount, 10);  // the folder entry's own size, not the tree's
    EXPECT_EQ(s[3].kind, SnapshotKind::symbolicLink);
    EXPECT_FALSE(s[3].sha256);
    // The link itself is copied, with its target text intact, so it does not matter that the
    // target is missing.
    EXPECT_EQ(fs::read_symlink(journal.operationRoot(1, r.id) / "snapshot-3"), work / "nowhere");
    EXPECT_EQ(s[4].kind, SnapshotKind::other);
    // The pipe is made anew as a pipe with its mode. Reading it like a regular file would block
    // while no writer has it open.
    EXPECT_EQ(itemKind(journal.operationRoot(1, r.id) / "snapshot-4"), SnapshotKind::other);
    EXPECT_EQ(modeOf(journal.operationRoot(1, r.id) / "snapshot-4"), 0640u);
}

TEST_F(BackupJournalFormat, ListingSkipsWhatIsNotARecordAndSortsNewestFirst) {
    EXPECT_TRUE(records().empty());  // no operations folder yet
    journal.ensureRoot(1);
    const fs::path ops = state / "file_backups" / "users" / "1" / "operations";
    // Encodes a committed record and then swaps the status in the text, so that a status the enum
    // does not have can be written too. The 11 is the length of "committed" with its quotes.
    auto put = [&](const std::string& name, const std::string& status) {
        Record r;
        r.id = name;
        r.userID = 1;
        r.operation = "write";
        r.createdAt = "t";
        r.status = RecordStatus::committed;
        std::string text = encodeRecordText(r);
        text.replace(text.find("\"committed\""), 11, "\"" + status + "\"");
        write(ops / name / "record.json", text);
    };
    // Two records share this time, so the rest of the id breaks the tie: in descending order the b
    // record comes before the a record.
    const std::string t = "00000000000000000005-";
    put(t + "aaaaaaaa-0000-4000-8000-000000000000", "committed");
    put(t + "bbbbbbbb-0000-4000-8000-000000000000", "undone");
    put("00000000000000000009-00000000-0000-4000-8000-000000000000", "rolled_back");
    // The record inside is well formed and names its own folder, so it is the folder's name that
    // keeps it out.
    put(".hidden", "committed");
    put("00000000000000000010-bad-status", "finished");
    write(ops / "plain-file", "x");
    fs::create_directories(ops / "no-record");
    write(ops / "invalid" / "record.json", "{");
    put("00000000000000000011-other-folder", "committed");
    fs::rename(ops / "00000000000000000011-other-folder", ops / "renamed");  // id no longer names its folder
    auto all = records();
    // Three of the nine entries count as records. One bad entry does not stop the listing or hide
    // the others.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id.substr(0, 20), "00000000000000000009");
    EXPECT_EQ(all[1].id, t + "bbbbbbbb-0000-4000-8000-000000000000");
    EXPECT_EQ(all[2].id, t + "aaaaaaaa-0000-4000-8000-000000000000");
    // A user without any operations gets an empty list, not an error and not another user's
    // records.
    EXPECT_TRUE(journal.allRecords(2).empty());
}

TEST_F(BackupJournalFormat, UpdateSetsTimesAndFailureAsTheStatusSays) {
    write(work / "a.txt", "1");
    journal.perform(1, "write", {work / "a.txt"}, [] {});
    Record committed = records().at(0);
    ASSERT_TRUE(committed.completedAt);
    EXPECT_FALSE(committed.undoneAt);
    // Each update starts from the record the previous one returned, so the calls form a chain and
    // the file ends up holding the last state.
    journal.withExclusiveLock(1, [&] {
        Record failed = journal.update(committed, RecordStatus::committed, std::string("boom"));
        EXPECT_EQ(failed.failure, "boom");
        // Passing no failure clears the earlier one instead of keeping it, while the completion
        // time is carried over.
        Record cleared = journal.update(failed, RecordStatus::undone, std::nullopt);
        EXPECT_FALSE(cleared.failure);
        EXPECT_EQ(cleared.completedAt, failed.completedAt);
        EXPECT_TRUE(cleared.undoneAt);
        // Going back to prepared does not erase the time of the undo.
        Record prepared = journal.update(cleared, RecordStatus::prepared, std::nullopt);
        EXPECT_EQ(prepared.undoneAt, cleared.undoneAt);
    });
    // An unset failure is left out of the text altogether, so the word itself must be gone.
    auto onDisk = read(journal.operationRoot(1, committed.id) / "record.json");
    EXPECT_EQ(onDisk.find("failure"), std::string::npos);
}

TEST_F(BackupJournalFormat, CopiesKeepModeTimesAndExtendedAttributes) {
    const fs::path source = work / "script.sh";
    write(source, "#!/bin/sh\n");
    ::chmod(source.c_str(), 0751);
    // The first entry is the access time, the second the modification time; only the whole seconds
    // of the latter are compared below.
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ::utimensat(AT_FDCWD, source.c_str(), times, 0);
    // Some file systems refuse user attributes. The result is remembered so that the attribute
    // check is skipped there instead of failing.
    bool xattrs = ::setxattr(source.c_str(), "user.zorvy", "v1", 2, 0) == 0;
    FileBackupStore::copyItemPreservingMetadata(source, work / "copy.sh", SnapshotKind::file);
    EXPECT_EQ(read(work / "copy.sh"), "#!/bin/sh\n");
    EXPECT_EQ(modeOf(work / "copy.sh"), 0751u);
    struct stat st {};
    ::stat((work / "copy.sh").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    if (xattrs) {
        // The attribute is stored as two bytes without a terminator; the zeroed buffer supplies it
        // for the string comparison.
        char value[8] = {};
        EXPECT_EQ(::getxattr((work / "copy.sh").c_str(), "user.zorvy", value, sizeof value), 2);
        EXPECT_STREQ(value, "v1");
    }
    // An existing destination is an error, never overwritten, so a saved copy cannot be replaced
    // by accident.
    EXPECT_THROW(FileBackupStore::copyItemPreservingMetadata(source, work / "copy.sh", SnapshotKind::file),
                 fs::filesystem_error);
    // A file that cannot be read throws rather than yielding the digest of empty content.
    EXPECT_THROW(FileBackupStore::sha256(work / "missing"), fs::filesystem_error);
}
