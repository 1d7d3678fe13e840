/*
 * Converts backup records to JSON text and back. The text functions wrap the object functions, and
 * both directions take the names of statuses and kinds from the `rawText` switches. Decoding
 * checks the type of a required member before reading it and answers a malformed record with
 * nothing, never with a partly filled one. Encoding instead throws when a text cannot be written
 * as UTF-8.
 */
#include "files/BackupRecord.h"

#include "common/Text.h"

#include <stdexcept>

namespace zorvy::files {

std::string rawText(RecordStatus status) {
    switch (status) {
        case RecordStatus::prepared: return "prepared";
        case RecordStatus::committed: return "committed";
        case RecordStatus::undone: return "undone";
        case RecordStatus::rolledBack: return "rolled_back";
    }
    // Reached only when the value is none of the enumerators, for example after a cast from a
    // number.
    return "prepared";
}

std::string rawText(SnapshotKind kind) {
    switch (kind) {
        case SnapshotKind::absent: return "absent";
        case SnapshotKind::file: return "file";
        case SnapshotKind::directory: return "directory";
        case SnapshotKind::symbolicLink: return "symbolic_link";
        case SnapshotKind::other: return "other";
    }
    return "absent";
}

std::optional<RecordStatus> recordStatusFromRaw(std::string_view raw) {
    // Comparing against `rawText` keeps the spelling in one place. A new enumerator must also join
    // this list, or its text could be written but not read back.
    for (auto s : {RecordStatus::prepared, RecordStatus::committed, RecordStatus::undone, RecordStatus::rolledBack})
        if (rawText(s) == raw) return s;
    return std::nullopt;
}

std::optional<SnapshotKind> snapshotKindFromRaw(std::string_view raw) {
    // As with the statuses, a kind left out of this list would make records that use it
    // unreadable.
    for (auto k : {SnapshotKind::absent, SnapshotKind::file, SnapshotKind::directory, SnapshotKind::symbolicLink,
                   SnapshotKind::other})
        if (rawText(k) == raw) return k;
    return std::nullopt;
}

Json encodeRecord(const Record& r) {
    Json o = Json::object();
    o["schemaVersion"] = r.schemaVersion;
    o["id"] = r.id;
    o["userID"] = r.userID;
    o["operation"] = r.operation;
    o["createdAt"] = r.createdAt;
    o["eligibleForUndo"] = r.eligibleForUndo;
    if (r.reversesOperationID) o["reversesOperationID"] = *r.reversesOperationID;
    o["status"] = rawText(r.status);
    if (r.completedAt) o["completedAt"] = *r.completedAt;
    if (r.undoneAt) o["undoneAt"] = *r.undoneAt;
    if (r.failure) o["failure"] = *r.failure;
    Json snaps = Json::array();
    for (const auto& s : r.snapshots) {
        Json e = Json::object();
        e["path"] = s.path;
        e["kind"] = rawText(s.kind);
        if (s.storedName) e["storedName"] = *s.storedName;
        if (s.byteCount) e["byteCount"] = *s.byteCount;
        if (s.sha256) e["sha256"] = *s.sha256;
        snaps.push_back(std::move(e));
    }
    o["snapshots"] = std::move(snaps);
    return o;
}

std::string encodeRecordText(const Record& record) {
    try {
        // nlohmann::json keeps keys sorted and never escapes "/".
        return encodeRecord(record).dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
    } catch (const Json::exception& e) {
        throw std::invalid_argument(std::string("the backup record is not valid UTF-8 text: ") + e.what());
    }
}

namespace {

// Reads an optional member: absent or null is fine, a value of another type is not.
template <typename T, typename Check>
bool optionalMember(const Json& o, const char* key, std::optional<T>& out, Check check) {
    // `out` stays empty when the member is absent or null, and is set only after the type check,
    // so `get` cannot meet a wrong type.
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!check(*it)) return false;
    out = it->template get<T>();
    return true;
}

bool isString(const Json& j) { return j.is_string(); }
// Accepts signed and unsigned integers but not a number written as 3.0, which is parsed as
// floating point.
bool isInteger(const Json& j) { return j.is_number_integer(); }

}  // namespace

std::optional<Record> decodeRecord(const Json& o) {
    if (!o.is_object()) return std::nullopt;
    auto has = [&](const char* key, bool (*check)(const Json&)) {
        auto it = o.find(key);
        return it != o.end() && check(*it);
    };
    // These checks must come before the reads below: `operator[]` on a const object requires the
    // key to exist, and `get` throws on a wrong type.
    if (!has("schemaVersion", isInteger) || !has("id", isString) || !has("userID", isInteger) ||
        !has("operation", isString) || !has("createdAt", isString) ||
        !has("eligibleForUndo", [](const Json& j) { return j.is_boolean(); }) || !has("status", isString) ||
        !has("snapshots", [](const Json& j) { return j.is_array(); }))
        return std::nullopt;
    // The parser keeps numbers above INT64_MAX as unsigned. Converted, 9223372036854775808 would
    // turn negative and name a different user, so the record is refused.
    if (o["userID"].is_number_unsigned() && o["userID"].get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    Record r;
    // An oversized version is capped instead of refused, so it still compares as a very high
    // version rather than wrapping to a negative one.
    r.schemaVersion = o["schemaVersion"].is_number_unsigned() && o["schemaVersion"].get<std::uint64_t>() > INT64_MAX
                          ? INT64_MAX
                          : o["schemaVersion"].get<std::int64_t>();
    r.id = o["id"].get<std::string>();
    r.userID = o["userID"].get<std::int64_t>();
    r.operation = o["operation"].get<std::string>();
    r.createdAt = o["createdAt"].get<std::string>();
    r.eligibleForUndo = o["eligibleForUndo"].get<bool>();
    auto status = recordStatusFromRaw(o["status"].get<std::string>());
    if (!status) return std::nullopt;
    r.status = *status;
    if (!optionalMember(o, "reversesOperationID", r.reversesOperationID, isString) ||
        !optionalMember(o, "completedAt", r.completedAt, isString) ||
        !optionalMember(o, "undoneAt", r.undoneAt, isString) || !optionalMember(o, "failure", r.failure, isString))
        return std::nullopt;
    for (const auto& e : o["snapshots"]) {
        // One bad snapshot rejects the whole record, so a caller never gets a list with entries
        // silently left out.
        if (!e.is_object()) return std::nullopt;
        auto p = e.find("path");
        auto k = e.find("kind");
        if (p == e.end() || !p->is_string() || k == e.end() || !k->is_string()) return std::nullopt;
        Snapshot s;
        s.path = p->get<std::string>();
        auto kind = snapshotKindFromRaw(k->get<std::string>());
        if (!kind) return std::nullopt;
        s.kind = *kind;
        if (!optionalMember(e, "storedName", s.storedName, isString) ||
            !optionalMember(e, "byteCount", s.byteCount, isInteger) ||
            !optionalMember(e, "sha256", s.sha256, isString))
            return std::nullopt;
        r.snapshots.push_back(std::move(s));
    }
    return r;
}

std::optional<Record> decodeRecordText(std::string_view text) {
    auto parsed = JSONText::parse(text);
    if (!parsed) return std::nullopt;
    return decodeRecord(*parsed);
}

}  // namespace zorvy::files
