#pragma once
// Conversion of office files between the formats the system's own engines do not read or
// write (doc, xls, ppt, OpenDocument, iWork) and export targets (PDF, text, CSV, EPUB,
// HTML), through LibreOffice's headless soffice program. Nothing is converted here; the
// converter's result is checked and then published at the destination in one rename, so a
// failed conversion never leaves a partial or damaged file there.
//
// Namespace of functions over constant tables built once (thread-safe). A conversion runs
// synchronously on the caller's thread and blocks it while the converter runs; output of the
// converter is drained on that same thread with poll().
#include "common/Environment.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvy::office::LibreOfficeBridge {

enum class Family { wordProcessing, spreadsheet, presentation };

// The bridge's error; what() is the whole user-facing description.
class BridgeError : public std::runtime_error {
public:
    enum class Kind { unsupported, appMissing, timedOut, failed };

    // The message alone.
    static BridgeError unsupported(const std::string& message);
    // "{name} is not installed. Install LibreOffice to convert Office files."
    static BridgeError appMissing(const std::string& name);
    // "{label} did not finish the Office conversion within {seconds} seconds."
    static BridgeError timedOut(const std::string& label, std::chrono::milliseconds limit = std::chrono::seconds(120));
    // The message alone.
    static BridgeError failed(const std::string& message);

    Kind kind() const { return kind_; }
    // The message, the application name or the label as given.
    const std::string& payload() const { return payload_; }
    std::string description() const { return what(); }

private:
    BridgeError(Kind kind, const std::string& description, std::string payload)
        : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

// What a conversion reads and how long a started program may take. The environment gives
// the ZORVY_SOFFICE setting and TMPDIR; it must outlive the call.
struct Settings {
    const Environment* environment = &Environment::process();
    // The converter's run before it is asked to terminate.
    std::chrono::milliseconds timeout = std::chrono::seconds(120);
    // Each further wait: for the exit after SIGTERM, after SIGKILL, and for the end of output.
    std::chrono::milliseconds grace = std::chrono::seconds(2);
    // Where soffice is looked for after the ZORVY_SOFFICE setting, in order.
    std::vector<std::filesystem::path> programLocations = {"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice",
                                                           "/usr/local/bin/soffice"};
};

// ---- Tables (extensions lower-case, without the dot)

const std::set<std::string>& wordSuffixes();          // doc docx odt pages rtf txt
const std::set<std::string>& spreadsheetSuffixes();   // csv numbers ods tsv xls xlsm xlsx
const std::set<std::string>& presentationSuffixes();  // key odp ppt pptx
// The nine extensions the facade reads and exports only through this bridge.
const std::set<std::string>& legacyOrNativeSuffixes();
// The fourteen destinations LibreOffice produces, in the order messages list them.
const std::vector<std::string>& libreOfficeDestinations();

// The family of an extension (any letter case), or none.
std::optional<Family> family(std::string_view extension);
// docx, xlsx or pptx.
std::string modernExtension(Family family);
// word, spreadsheet or presentation.
std::string familyName(Family family);
// True for the fourteen destinations, compared lower-cased.
bool libreOfficeSupports(std::string_view extension);
// The destinations LibreOffice produces from a file of `family`, in the order messages list
// them: word docx epub html odt pdf rtf txt; spreadsheet csv html ods pdf xls xlsx;
// presentation html odp pdf ppt pptx.
const std::vector<std::string>& libreOfficeDestinations(Family family);
// True for one of `family`'s destinations, compared lower-cased.
bool libreOfficeSupports(std::string_view extension, Family family);
// `unsupported` "Cannot export a {family} file to .{extension} on Linux. Supported
// destinations: {the family's destinations}." with the extension as written.
BridgeError unsupportedDestination(const std::filesystem::path& destination, Family family);

// The soffice program: the ZORVY_SOFFICE setting of `settings.environment` when it names
// an executable file, else the first executable of `settings.programLocations`; none when
// there is none.
std::optional<std::filesystem::path> libreOfficeExecutable(const Settings& settings);

// ---- Conversion

// Converts `source` to `destination` (its extension names the format). On success the
// destination exists and passed validateExport; on failure it is as it was. The staging
// folder ".zorvy-office-export-{UUID}" (0700) in the destination's folder is removed on
// every way out. Throws BridgeError or a file-system error.
void exportFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                const Settings& settings = {});

// A converted copy of `file` in its family's modern format, "{folder}/{stem}.{modern}",
// and the folder "Zorvy-Office-{UUID}" (0700, in the temporary directory) that holds it;
// the caller removes the folder. On failure the folder is already gone.
std::pair<std::filesystem::path, std::filesystem::path> convertedCopyForReading(const std::filesystem::path& file,
                                                                                const Settings& settings = {});

// Runs soffice with a fresh profile in `stagingRoot` and returns
// "{stagingRoot}/libreoffice-output/{desiredName}".
std::filesystem::path exportWithLibreOffice(const std::filesystem::path& executable,
                                            const std::filesystem::path& source, const std::string& desiredName,
                                            const std::filesystem::path& stagingRoot, const Settings& settings = {});

// Runs `executable` with `arguments` in a process group of its own, standard input the
// null device, and returns its standard output trimmed. After `settings.timeout` the group
// gets SIGTERM, after a further grace SIGKILL; no process of the group outlives the call.
// Throws `failed` "Could not start {label}: {error}", `timedOut` with the label, or `failed`
// "{label} export failed: {standard error trimmed, else standard output}".
std::string run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                const std::string& label, const Settings& settings = {});

// Throws `failed` with one of the validation messages when the converted file `file` is
// missing, empty or not a valid file of `expectedSuffix` (lower-case).
void validateExport(const std::filesystem::path& file, const std::string& expectedSuffix);

// Renames `converted` over `destination` in one step. Throws `failed` "The converted Office
// file was valid, but it could not be published at `{destination}`: {error}".
void publishAtomically(const std::filesystem::path& converted, const std::filesystem::path& destination);

// The system's temporary directory: TMPDIR when it is absolute, else /tmp.
std::filesystem::path temporaryDirectory(const Environment& environment);
// Creates `folder` (its parent must exist) with permissions 0700; fails when anything is
// already there. Throws std::filesystem::filesystem_error.
void createPrivateFolder(const std::filesystem::path& folder);
// The absolute file URL of a path, every byte outside the unreserved set and "/" escaped.
std::string fileURL(const std::filesystem::path& path);

// Removes a folder tree when it goes out of scope; a failure to remove it is ignored.
class ScopedFolderRemoval {
public:
    explicit ScopedFolderRemoval(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ScopedFolderRemoval();
    ScopedFolderRemoval(const ScopedFolderRemoval&) = delete;
    ScopedFolderRemoval& operator=(const ScopedFolderRemoval&) = delete;

private:
    std::filesystem::path folder_;
};

// One output stream of a started program, capped at kMaxCapturedBytes. Thread-safe.
class ProcessOutputCapture {
public:
    static constexpr std::size_t kMaxCapturedBytes = 1000000;
    // Adds bytes up to the cap; the part over it is dropped.
    void append(std::string_view bytes);
    // The bytes so far as UTF-8, invalid sequences repaired.
    std::string text() const;
    // The raw bytes so far.
    std::string bytes() const;
    // Sets finished; true only the first time.
    bool markFinished();
    bool finished() const;

private:
    mutable std::mutex mutex_;
    std::string data_;
    bool finished_ = false;
};

}  // namespace zorvy::office::LibreOfficeBridge
