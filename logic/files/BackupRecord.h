#pragma once
// The on-disk record of one journalled file mutation (record.json inside its operation
// folder) and its snapshot entries. Stored on disk: the raw texts of RecordStatus and
// SnapshotKind never change.
#include "common/JSONText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::files {

enum class RecordStatus { prepared, committed, undone, rolledBack };
enum class SnapshotKind { absent, file, directory, symbolicLink, other };

// "prepared", "committed", "undone", "rolled_back".
std::string rawText(RecordStatus status);
// "absent", "file", "directory", "symbolic_link", "other".
std::string rawText(SnapshotKind kind);
std::optional<RecordStatus> recordStatusFromRaw(std::string_view raw);
std::optional<SnapshotKind> snapshotKindFromRaw(std::string_view raw);

// One declared path of a record and where its saved copy lies.
struct Snapshot {
    std::string path;                       // canonical (standardised, links not resolved)
    SnapshotKind kind = SnapshotKind::absent;
    std::optional<std::string> storedName;  // "snapshot-<n>"; none when absent
    std::optional<std::int64_t> byteCount;  // size of the saved copy's own entry
    std::optional<std::string> sha256;      // only for regular files

    bool operator==(const Snapshot&) const = default;
};

struct Record {
    std::int64_t schemaVersion = 1;
    std::string id;
    std::int64_t userID = 0;
    std::string operation;
    std::string createdAt;
    bool eligibleForUndo = true;
    std::optional<std::string> reversesOperationID;
    RecordStatus status = RecordStatus::prepared;
    std::optional<std::string> completedAt;
    std::optional<std::string> undoneAt;
    std::optional<std::string> failure;
    std::vector<Snapshot> snapshots;

    bool operator==(const Record&) const = default;
};

// The record as a JSON object: optional fields without a value are left out, never null.
Json encodeRecord(const Record& record);
// record.json text: pretty-printed, keys ascending, "/" written plainly, UTF-8.
// Throws std::invalid_argument when a text is not valid UTF-8.
std::string encodeRecordText(const Record& record);
// The record in `object`, or nothing when a required member is missing, a member has the
// wrong JSON type, or a status or kind text is unknown. Unknown members are ignored.
std::optional<Record> decodeRecord(const Json& object);
std::optional<Record> decodeRecordText(std::string_view text);

}  // namespace zorvy::files
