#pragma once
// The process environment and the few platform facts the logic reads (folders, machine id,
// memory, disk, clock), behind one interface so tests inject their own values instead of
// calling setenv.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

class Environment {
public:
    virtual ~Environment() = default;

    // The value of a variable, or nothing when it is not set (an empty value is set).
    virtual std::optional<std::string> variable(const std::string& name) const = 0;
    // Every variable, for callers that take "the process environment" as a dictionary.
    virtual std::map<std::string, std::string> variables() const = 0;

    // The current user's home folder (never empty).
    virtual std::filesystem::path homeDirectory() const = 0;
    // The user's documents folder (XDG_DOCUMENTS_DIR style), or nothing when none is known.
    virtual std::optional<std::filesystem::path> documentsDirectory() const = 0;
    // $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
    virtual std::filesystem::path dataHome() const;
    // The contents of /etc/machine-id, trimmed; nothing when unreadable or empty.
    virtual std::optional<std::string> machineId() const = 0;
    // Total physical memory in bytes, or nothing when unknown.
    virtual std::optional<std::uint64_t> physicalMemory() const = 0;
    // Memory in bytes that can be given to programs without swapping (MemAvailable of
    // /proc/meminfo), or nothing when unknown.
    virtual std::optional<std::uint64_t> availableMemory() const { return std::nullopt; }
    // The text of /proc/meminfo, or nothing when it cannot be read.
    virtual std::optional<std::string> memoryInfo() const { return std::nullopt; }
    // Bytes available to this user on the volume holding `path`, or nothing when unknown.
    virtual std::optional<std::uint64_t> availableCapacity(const std::filesystem::path& path) const = 0;
    // Wall-clock now.
    virtual std::chrono::system_clock::time_point now() const = 0;

    // The real process environment. Lives for the whole process.
    static const Environment& process();
};

// The real environment: getenv, getpwuid, /etc/machine-id (else D-Bus's copy), sysconf,
// /proc/meminfo, statvfs.
class ProcessEnvironment final : public Environment {
public:
    // The machine id files, in the order they are tried.
    static std::vector<std::filesystem::path> machineIdFiles();
    // The first line, trimmed, of the first of `files` whose first line is not empty.
    static std::optional<std::string> machineIdFrom(const std::vector<std::filesystem::path>& files);

    std::optional<std::string> variable(const std::string& name) const override;
    std::map<std::string, std::string> variables() const override;
    std::filesystem::path homeDirectory() const override;
    std::optional<std::filesystem::path> documentsDirectory() const override;
    std::optional<std::string> machineId() const override;
    std::optional<std::uint64_t> physicalMemory() const override;
    std::optional<std::uint64_t> availableMemory() const override;
    std::optional<std::string> memoryInfo() const override;
    std::optional<std::uint64_t> availableCapacity(const std::filesystem::path& path) const override;
    std::chrono::system_clock::time_point now() const override;
};

// A scripted environment for tests. Thread-safe; values can change while readers run.
class FakeEnvironment final : public Environment {
public:
    FakeEnvironment();
    void set(const std::string& name, std::string value);
    void unset(const std::string& name);
    void setHome(std::filesystem::path home);
    void setDocuments(std::optional<std::filesystem::path> documents);
    void setMachineId(std::optional<std::string> id);
    void setPhysicalMemory(std::optional<std::uint64_t> bytes);
    void setAvailableMemory(std::optional<std::uint64_t> bytes);
    void setMemoryInfo(std::optional<std::string> text);
    void setAvailableCapacity(std::optional<std::uint64_t> bytes);
    void setNow(std::chrono::system_clock::time_point now);
    void advance(std::chrono::system_clock::duration by);

    std::optional<std::string> variable(const std::string& name) const override;
    std::map<std::string, std::string> variables() const override;
    std::filesystem::path homeDirectory() const override;
    std::optional<std::filesystem::path> documentsDirectory() const override;
    std::optional<std::string> machineId() const override;
    std::optional<std::uint64_t> physicalMemory() const override;
    std::optional<std::uint64_t> availableMemory() const override;
    std::optional<std::string> memoryInfo() const override;
    std::optional<std::uint64_t> availableCapacity(const std::filesystem::path& path) const override;
    std::chrono::system_clock::time_point now() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> vars_;
    std::filesystem::path home_;
    std::optional<std::filesystem::path> documents_;
    std::optional<std::string> machineId_;
    std::optional<std::uint64_t> memory_;
    std::optional<std::uint64_t> availableMemory_;
    std::optional<std::string> memoryInfo_;
    std::optional<std::uint64_t> capacity_;
    std::optional<std::chrono::system_clock::time_point> now_;
};

// Switch words shared by every environment switch: trimmed, case-insensitive.
bool isTruthyWord(const std::string& trimmedLowercased);
bool isFalsyWord(const std::string& trimmedLowercased);

}  // namespace zorvy
