/*
 * Converts office files by running LibreOffice's soffice as a child process and publishing its
 * result only after a check. exportFile is the main path: it refuses unsupported pairs from the
 * extension tables, finds the program, makes a private staging folder beside the destination,
 * converts there, validates the result and renames it into place. convertedCopyForReading wraps
 * that path with a temporary folder that the caller then owns. The process runner handles pipes,
 * time limit and process group on the calling thread, so a call blocks until the child is dealt
 * with. Failures travel as BridgeError or file-system exceptions, and the cleanup relies on scope
 * exit.
 */
#include "office/LibreOfficeBridge.h"

#include "common/Text.h"
#include "common/Uuid.h"
#include "files/FileTools.h"
#include "office/MiniZip.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

// Handed to posix_spawn, so the child inherits this process's real environment.
// Settings::environment is only consulted for lookups here and is not passed on to the child.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace zorvy::office::LibreOfficeBridge {

namespace {

// The extension of the last path component as written (after its last dot), or empty.
std::string bridgeExtensionAsWritten(const fs::path& path) {
    // Used for error messages, which show the user's own letter case: "Report.final.DOC" gives
    // "DOC". A leading dot counts too, so ".docx" gives "docx". Table lookups go through
    // bridgeLowerExtension instead.
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string bridgeLowerExtension(const fs::path& path) { return files::FileTools::lowercasedExtension(path.string()); }

// Whole seconds print without a fraction (120000 ms gives "120"), other values as a decimal (1500
// ms gives "1.5").
std::string secondsText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    std::ostringstream out;
    out << static_cast<double>(ms) / 1000.0;
    return out.str();
}

// A descriptor closed when it goes out of scope (and on demand).
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return fd_; }
    // Lets a system call's result be stored directly. The old value is overwritten without being
    // closed, so call this only while the object holds nothing.
    int* out() { return &fd_; }
    // Setting the field to -1 makes a second call harmless. Without it the destructor could close
    // a number the system has since given to another file.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The file type is tested as well because a directory with search permission also passes access
// with X_OK. Symbolic links are followed, so a link to the program qualifies.
bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// True once the child has exited; the child stays a zombie (not reaped), so its process
// group id cannot be reused while the group is still signalled.
bool childHasExited(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when the child is still running, and only si_pid tells
    // the cases apart, so info must start zeroed. ECHILD means there is nothing left to wait for
    // and counts as exited, which lets the caller's loop end.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
    return info.si_pid != 0;
}

// Pairs the read end of one child pipe with the buffer its bytes go to. A negative descriptor
// means the stream is done.
struct Stream {
    OwnedDescriptor fd;
    ProcessOutputCapture capture;
};

// Reads what is available on the open streams, waiting at most `wait`. A stream at end of
// file is closed and marked finished.
void drainOnce(std::array<Stream*, 2> streams, std::chrono::milliseconds wait) {
    // Open streams are packed at the front. If standard output is already closed, standard error
    // sits at index 0, and owners maps that index back to its stream.
    std::array<pollfd, 2> fds{};
    std::array<Stream*, 2> owners{};
    nfds_t count = 0;
    for (Stream* s : streams) {
        if (s->fd.get() < 0) continue;
        fds[count] = pollfd{s->fd.get(), POLLIN, 0};
        owners[count] = s;
        ++count;
    }
    if (count == 0) {
        // With no descriptors poll is a plain sleep. It keeps the loop in run from spinning when
        // the child has closed both outputs but is still running.
        if (wait.count() > 0) ::poll(nullptr, 0, static_cast<int>(wait.count()));
        return;
    }
    // A negative timeout would make poll wait forever, hence the floor at 0.
    const int ready = ::poll(fds.data(), count, static_cast<int>(std::max<long long>(wait.count(), 0)));
    // Covers both a timeout and an interrupted poll. Callers loop against their own deadline, so
    // nothing is lost by returning early.
    if (ready <= 0) return;
    char buffer[65536];
    for (nfds_t i = 0; i < count; ++i) {
        // Tests for any event rather than POLLIN, because a closed pipe may report only POLLHUP.
        // The read that follows then returns 0 and ends the stream.
        if (fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            owners[i]->capture.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            owners[i]->fd.reset();
            owners[i]->capture.markFinished();
        }
    }
}

// The whole file into `bytes`; 0 or the errno value of the failed open or read.
int bridgeReadWhole(const fs::path& file, std::string& bytes) {
    OwnedDescriptor fd;
    *fd.out() = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd.get() < 0) return errno;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            // The return value is set before the descriptor's destructor runs, so its close cannot
            // overwrite the errno reported here.
            return errno;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Time left until the deadline, never negative. Fractions of a millisecond are cut off, so 0.4 ms
// left gives 0 and the next poll returns at once.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

// A destructor must not throw during unwinding, so file-system errors go into ec and are dropped.
ScopedFolderRemoval::~ScopedFolderRemoval() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// ---- BridgeError

BridgeError BridgeError::unsupported(const std::string& message) { return {Kind::unsupported, message, message}; }

BridgeError BridgeError::appMissing(const std::string& name) {
    return {Kind::appMissing, name + " is not installed. Install LibreOffice to convert Office files.", name};
}

BridgeError BridgeError::timedOut(const std::string& label, std::chrono::milliseconds limit) {
    return {Kind::timedOut, label + " did not finish the Office conversion within " + secondsText(limit) + " seconds.",
            label};
}

BridgeError BridgeError::failed(const std::string& message) { return {Kind::failed, message, message}; }

// ---- Tables

const std::set<std::string>& wordSuffixes() {
    // Entries are lower-case and matched exactly, so callers lower-case first. The three suffix
    // tables share no entry, which is why the order of the tests in family does not matter.
    static const std::set<std::string> s = {"doc", "docx", "odt", "pages", "rtf", "txt"};
    return s;
}

const std::set<std::string>& spreadsheetSuffixes() {
    static const std::set<std::string> s = {"csv", "numbers", "ods", "tsv", "xls", "xlsm", "xlsx"};
    return s;
}

const std::set<std::string>& presentationSuffixes() {
    static const std::set<std::string> s = {"key", "odp", "ppt", "pptx"};
    return s;
}

const std::set<std::string>& legacyOrNativeSuffixes() {
    static const std::set<std::string> s = {"doc", "odt", "pages", "xls", "ods", "numbers", "ppt", "odp", "key"};
    return s;
}

// This is the union of the three per-family lists below. A new format has to be added in both
// places to keep the two libreOfficeSupports overloads in agreement.
const std::vector<std::string>& libreOfficeDestinations() {
    static const std::vector<std::string> v = {"csv", "docx", "epub", "html", "odp", "ods", "odt",
                                               "pdf", "ppt",  "pptx", "rtf",  "txt", "xls", "xlsx"};
    return v;
}

std::optional<Family> family(std::string_view extension) {
    const std::string ext = text::lowercased(extension);
    if (wordSuffixes().count(ext)) return Family::wordProcessing;
    if (spreadsheetSuffixes().count(ext)) return Family::spreadsheet;
    if (presentationSuffixes().count(ext)) return Family::presentation;
    return std::nullopt;
}

std::string modernExtension(Family f) {
    switch (f) {
        case Family::wordProcessing:
            return "docx";
        case Family::spreadsheet:
            return "xlsx";
        case Family::presentation:
            return "pptx";
    }
    // Reached only by a value outside the enumerators; such values are treated as word processing
    // here, in familyName and in the per-family destinations.
    return "docx";
}

std::string familyName(Family f) {
    switch (f) {
        case Family::wordProcessing:
            return "word";
        case Family::spreadsheet:
            return "spreadsheet";
        case Family::presentation:
            return "presentation";
    }
    return "word";
}

// Says only that some family can produce the format. "xlsx" is true here but false for a
// word-processing source, so exportFile asks the overload that takes a family.
bool libreOfficeSupports(std::string_view extension) {
    const auto& d = libreOfficeDestinations();
    return std::find(d.begin(), d.end(), text::lowercased(extension)) != d.end();
}

const std::vector<std::string>& libreOfficeDestinations(Family f) {
    static const std::vector<std::string> word = {"docx", "epub", "html", "odt", "pdf", "rtf", "txt"};
    static const std::vector<std::string> spreadsheet = {"csv", "html", "ods", "pdf", "xls", "xlsx"};
    static const std::vector<std::string> presentation = {"html", "odp", "pdf", "ppt", "pptx"};
    switch (f) {
        case Family::spreadsheet: return spreadsheet;
        case Family::presentation: return presentation;
        case Family::wordProcessing: break;
    }
    return word;
}

bool libreOfficeSupports(std::string_view extension, Family f) {
    const auto& d = libreOfficeDestinations(f);
    return std::find(d.begin(), d.end(), text::lowercased(extension)) != d.end();
}

// Builds the error without throwing it; the caller throws. The extension keeps its written case,
// so a target "Report.XLSX" is reported as ".XLSX".
BridgeError unsupportedDestination(const fs::path& destination, Family f) {
    return BridgeError::unsupported(
        "Cannot export a " + familyName(f) + " file to ." + bridgeExtensionAsWritten(destination) +
        " on Linux. Supported destinations: " + text::join(libreOfficeDestinations(f), ", ") + ".");
}

std::optional<fs::path> libreOfficeExecutable(const Settings& settings) {
    if (auto setting = settings.environment->variable("ZORVY_SOFFICE")) {
        const std::string trimmed = text::trimWhitespaceAndNewlines(*setting);
        // A setting that is blank or names no executable file is passed over and the standard
        // locations are tried. The value is a path, not a command name: PATH is not searched, and
        // a relative value is taken from the working directory.
        if (!trimmed.empty() && isExecutableFile(trimmed)) return fs::path(trimmed);
    }
    for (const fs::path& candidate : settings.programLocations)
        if (isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

// ---- Folders

fs::path temporaryDirectory(const Environment& environment) {
    if (auto tmp = environment.variable("TMPDIR"); tmp && !tmp->empty() && fs::path(*tmp).is_absolute())
        return fs::path(*tmp);
    return "/tmp";
}

void createPrivateFolder(const fs::path& folder) {
    // mkdir fails when the name is already taken, even by a symbolic link, so success proves that
    // this call made the folder.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot create directory", folder, std::error_code(errno, std::generic_category()));
    // mkdir applies the umask, which can only take bits away; set exactly owner-only.
    if (::chmod(folder.c_str(), 0700) != 0) {
        // Saved first because rmdir may change errno before the exception is built.
        const int error = errno;
        ::rmdir(folder.c_str());
        throw fs::filesystem_error("cannot set permissions", folder, std::error_code(error, std::generic_category()));
    }
}

std::string fileURL(const fs::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: a char above 127 could otherwise be negative and index outside
    // the hex digits. A space (0x20) becomes %20, and a two-byte UTF-8 character such as C3 A9
    // becomes %C3%A9.
    for (unsigned char c : fs::absolute(path).string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    return url;
}

// ---- Output capture

void ProcessOutputCapture::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // Output past the cap is dropped, but the reader keeps emptying the pipe, so a talkative child
    // does not block on a full one. With 999,990 bytes held and 50 arriving, the first 10 are
    // kept.
    if (data_.size() >= kMaxCapturedBytes) return;
    data_.append(bytes.substr(0, kMaxCapturedBytes - data_.size()));
}

std::string ProcessOutputCapture::text() const {
    std::lock_guard lock(mutex_);
    // Repair happens on reading, not in append, because a character can be split between two
    // reads. Only the cap can cut one for good.
    return text::sanitizeUtf8(data_);
}

std::string ProcessOutputCapture::bytes() const {
    std::lock_guard lock(mutex_);
    return data_;
}

bool ProcessOutputCapture::markFinished() {
    std::lock_guard lock(mutex_);
    // A stream can be marked twice, at end of file in drainOnce and again at the end of run; the
    // later call changes nothing and returns false.
    const bool first = !finished_;
    finished_ = true;
    return first;
}

bool ProcessOutputCapture::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

// ---- Running a program

std::string run(const fs::path& executable, const std::vector<std::string>& arguments, const std::string& label,
                const Settings& settings) {
    // These four own every pipe end, so a throw from any point below closes them.
    Stream out;
    Stream err;
    OwnedDescriptor outWrite;
    OwnedDescriptor errWrite;
    {
        // Close-on-exec keeps the original ends out of started programs. A write end leaked into
        // some other child would hold the pipe open and delay end of file.
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw BridgeError::failed("Could not start " + label + ": " + std::strerror(errno));
        *out.fd.out() = ends[0];
        *outWrite.out() = ends[1];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw BridgeError::failed("Could not start " + label + ": " + std::strerror(errno));
        *err.fd.out() = ends[0];
        *errWrite.out() = ends[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps just its standard output and error
    // from these pipes.
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // Ignored and blocked signals are inherited across exec. Resetting both makes sure a SIGTERM
    // disposition or mask of this process does not carry over and defeat the time limit.
    sigset_t defaults;
    sigset_t empty;
    sigfillset(&defaults);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // Group 0 means a new group whose id is the child's pid. That is what lets kill with -pid
    // reach soffice together with the helpers it starts in that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The attribute values set above take effect only when their flags are given here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must stay alive until the spawn; growing it could move the text.
    std::vector<std::string> words;
    words.push_back(executable.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent has to drop its write ends, otherwise the reads would never see end of file, even
    // after the child is gone.
    outWrite.reset();
    errWrite.reset();
    // posix_spawn returns its error number instead of setting errno, so that value goes to
    // strerror.
    if (spawned != 0) throw BridgeError::failed("Could not start " + label + ": " + std::strerror(spawned));

    // Wait for the exit while draining both streams; past the limit, SIGTERM to the group,
    // then SIGKILL after the grace.
    enum class Phase { running, terminating, killing };
    Phase phase = Phase::running;
    bool timedOut = false;
    bool exited = false;
    auto deadline = Clock::now() + settings.timeout;
    const std::array<Stream*, 2> streams{&out, &err};
    for (;;) {
        // The exit is checked before the deadline, so a child found finished right at the limit
        // still counts as on time.
        if (childHasExited(pid)) {
            exited = true;
            break;
        }
        // Each phase gets a new deadline. With the default settings SIGTERM goes out at about 120
        // s, SIGKILL at 122 s, and the loop gives up at 124 s.
        if (Clock::now() >= deadline) {
            if (phase == Phase::running) {
                // Stays set even if the child then exits with status 0, because output written
                // while being terminated cannot be relied on.
                timedOut = true;
                ::kill(-pid, SIGTERM);
                phase = Phase::terminating;
                deadline = Clock::now() + settings.grace;
            } else if (phase == Phase::terminating) {
                ::kill(-pid, SIGKILL);
                phase = Phase::killing;
                deadline = Clock::now() + settings.grace;
            } else {
                break;
            }
        }
        // poll wakes for pipe events, not for the exit itself, so the 50 ms cap bounds how late an
        // exit is noticed.
        drainOnce(streams, std::min(remaining(deadline), std::chrono::milliseconds(50)));
    }

    // The rest of the output, for at most the grace: a leftover member of the group may
    // still hold a pipe open.
    const auto outputDeadline = Clock::now() + settings.grace;
    while ((out.fd.get() >= 0 || err.fd.get() >= 0) && Clock::now() < outputDeadline)
        drainOnce(streams, std::min(remaining(outputDeadline), std::chrono::milliseconds(50)));
    out.fd.reset();
    err.fd.reset();
    out.capture.markFinished();
    err.capture.markFinished();

    // No member of the group outlives the call. The leader is not reaped yet, so the group
    // id still belongs to this group.
    ::kill(-pid, SIGKILL);
    int status = -1;  // stays an abnormal status when the exit status cannot be collected
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    if (timedOut || !exited) throw BridgeError::timedOut(label, settings.timeout);
    // WIFEXITED has to be tested first: on Linux a child killed by a signal has zero exit-status
    // bits and would otherwise look like success.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return text::trimWhitespaceAndNewlines(out.capture.text());
    const std::string error = text::trimWhitespaceAndNewlines(err.capture.text());
    throw BridgeError::failed(label + " export failed: " + (error.empty() ? out.capture.text() : error));
}

// ---- Routes

fs::path exportWithLibreOffice(const fs::path& executable, const fs::path& source, const std::string& desiredName,
                               const fs::path& stagingRoot, const Settings& settings) {
    // LibreOffice runs one instance per user profile. A fresh profile keeps this conversion apart
    // from an office session that is already open, and both folders vanish with the staging root.
    const fs::path output = stagingRoot / "libreoffice-output";
    const fs::path profile = stagingRoot / "libreoffice-profile";
    for (const fs::path& folder : {output, profile})
        if (!fs::create_directory(folder))
            throw fs::filesystem_error("cannot create directory", folder, std::make_error_code(std::errc::file_exists));
    const std::string target = bridgeLowerExtension(desiredName);
    (void)run(executable,
              {"-env:UserInstallation=" + fileURL(profile), "--headless", "--nologo", "--nodefault", "--nolockcheck",
               "--nofirststartwizard", "--convert-to", target, "--outdir", output.string(), source.string()},
              "LibreOffice", settings);

    // soffice names its output after the source, not after desiredName, so the result is looked
    // up. Converting "Budget.ods" for "Q3.xlsx" yields "Budget.xlsx", which is renamed to
    // "Q3.xlsx" below.
    std::vector<std::string> candidates;
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (bridgeLowerExtension(name) == target) candidates.push_back(name);
    }
    // Directory order is unspecified; sorting makes the choice repeatable when several names
    // match.
    std::sort(candidates.begin(), candidates.end());
    const std::string sourceStem = text::caseFolded(source.stem().string());
    std::optional<std::string> produced;
    for (const auto& name : candidates)
        if (text::caseFolded(fs::path(name).stem().string()) == sourceStem) {
            produced = name;
            break;
        }
    // A single file with the right extension is accepted under a different stem. With two or more
    // and no stem match, the choice would be a guess, so it fails.
    if (!produced && candidates.size() == 1) produced = candidates.front();
    if (!produced) throw BridgeError::failed("LibreOffice did not create a ." + target + " output file.");
    const fs::path result = output / desiredName;
    if (*produced != desiredName) fs::rename(output / *produced, result);
    return result;
}

void validateExport(const fs::path& file, const std::string& expectedSuffix) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status))
        throw BridgeError::failed("The Office converter did not create `" + file.filename().string() + "`.");
    // A result may be a folder-style document package. It only has to contain something; the
    // content checks below apply to plain files.
    if (fs::is_directory(status)) {
        std::error_code listError;
        const bool empty = fs::directory_iterator(file, listError) == fs::directory_iterator();
        if (listError || empty) throw BridgeError::failed("The Office converter created an empty document package.");
        return;
    }
    std::string bytes;
    if (const int error = bridgeReadWhole(file, bytes))
        throw BridgeError::failed("The converted Office file could not be read: " + std::string(std::strerror(error)));
    if (bytes.empty()) throw BridgeError::failed("The Office converter created an empty ." + expectedSuffix + " file.");

    // Turns a throw from the archive reader into an empty package, so the checks below report
    // damage with their own message by looking for entries.
    auto package = [&bytes]() -> Package {
        try {
            return MiniZip::readValidated(bytes);
        } catch (const std::exception&) {
            return {};
        }
    };
    // The depth of the check depends on the format. Office packages need their content list and
    // main part, PDF its signature at byte 0, EPUB and OpenDocument a readable archive with
    // entries. The others, such as csv or txt, only have to be non-empty.
    const std::string& x = expectedSuffix;
    if (x == "docx" || x == "xlsx" || x == "xlsm" || x == "pptx") {
        const std::string main = x == "docx"   ? "word/document.xml"
                                 : x == "pptx" ? "ppt/presentation.xml"
                                               : "xl/workbook.xml";
        const Package entries = package();
        if (!entries.count("[Content_Types].xml") || !entries.count(main))
            throw BridgeError::failed("The converter produced an invalid ." + x + " Office package.");
    } else if (x == "pdf") {
        if (!bytes.starts_with("%PDF-")) throw BridgeError::failed("The converter output is not a valid PDF file.");
    } else if (x == "epub" || x == "odt" || x == "ods" || x == "odp") {
        if (package().empty()) throw BridgeError::failed("The converter produced an invalid ." + x + " archive.");
    }
}

void publishAtomically(const fs::path& converted, const fs::path& destination) {
    std::error_code ec;
    // The rename replaces an existing destination in one step, but only within one file system.
    // exportFile meets that by staging in the destination's own folder.
    fs::rename(converted, destination, ec);
    if (ec)
        throw BridgeError::failed("The converted Office file was valid, but it could not be published at `" +
                                  destination.string() + "`: " + ec.message());
}

void exportFile(const fs::path& source, const fs::path& destination, const Settings& settings) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(source, ec)))
        throw BridgeError::failed("There is no Office file at `" + source.string() + "`.");
    // Every refusal from here to the program lookup comes before any folder is created, so a
    // rejected request leaves nothing on disk.
    const std::optional<Family> sourceFamily = family(bridgeLowerExtension(source));
    if (!sourceFamily)
        throw BridgeError::unsupported("Unsupported Office source format: ." + bridgeExtensionAsWritten(source));
    const std::string destinationExtension = bridgeLowerExtension(destination);
    if (destinationExtension.empty())
        throw BridgeError::unsupported("The Office export destination needs a file extension.");
    // A destination of another family (a document to .xlsx) is refused here rather than
    // left to fail inside the converter.
    if (!libreOfficeSupports(destinationExtension, *sourceFamily))
        throw unsupportedDestination(destination, *sourceFamily);
    const std::optional<fs::path> program = libreOfficeExecutable(settings);
    if (!program) throw BridgeError::appMissing("LibreOffice");

    // A bare name such as "out.pdf" has an empty parent path; "." stands for the working directory
    // so that the folder can be created and joined.
    const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    fs::create_directories(folder);
    const fs::path staging = folder / (".zorvy-office-export-" + makeUuid());
    createPrivateFolder(staging);
    // Declared after the folder is created, so it only removes a folder this call made. It runs
    // after publishing, when the result has already been moved out.
    const ScopedFolderRemoval removal(staging);
    const fs::path converted =
        exportWithLibreOffice(*program, source, destination.filename().string(), staging, settings);
    // Must stay before publishing, since the rename overwrites whatever was at the destination.
    validateExport(converted, destinationExtension);
    publishAtomically(converted, destination);
}

std::pair<fs::path, fs::path> convertedCopyForReading(const fs::path& file, const Settings& settings) {
    const std::optional<Family> f = family(bridgeLowerExtension(file));
    if (!f) throw BridgeError::unsupported("Unsupported Office file: ." + bridgeExtensionAsWritten(file));
    const fs::path temporary = temporaryDirectory(*settings.environment);
    fs::create_directories(temporary);
    const fs::path folder = temporary / ("Zorvy-Office-" + makeUuid());
    createPrivateFolder(folder);
    // The modern format is among its family's destinations, so exportFile does not refuse the
    // pair: "old.xls" becomes "old.xlsx".
    const fs::path copy = folder / (file.stem().string() + "." + modernExtension(*f));
    // ScopedFolderRemoval would not fit, because on success the folder passes to the caller. On
    // failure the caller never learns its name, so it is removed here, with ec keeping a cleanup
    // error from replacing the original exception.
    try {
        exportFile(file, copy, settings);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        throw;
    }
    return {copy, folder};
}

}  // namespace zorvy::office::LibreOfficeBridge
