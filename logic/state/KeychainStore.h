#pragma once
// The one store of secrets: (service, account) → value text, kept in the encrypted file
// "$XDG_DATA_HOME/Zorvy AI/credentials.dat". Every value is sealed on its own with
// AES-256-GCM under a key derived from this computer's machine id, so a copied file opens
// nowhere else.
//
// File: one compact JSON object {service: {account: Base64(nonce ‖ ciphertext ‖ tag)}}, mode
// 0600 in a 0700 folder; every change replaces the whole file atomically.
//
// Threads and processes: any thread may call; each operation runs under one process-wide
// lock, and every read-modify-write also holds an advisory lock on "credentials.dat.lock"
// so writers in other processes never lose each other's entries. Calls block on file I/O.
//
// No secret (value, key) is ever part of an error message or a log line.
#include "common/Environment.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy {

class KeychainError : public std::runtime_error {
public:
    enum class Kind {
        // The machine id is missing, so no key bound to this computer can be derived.
        noMachineId,
        // The file exists but could not be read (permissions, I/O, not a regular file).
        unreadableFile,
        // Random nonce or AES-GCM sealing failed.
        sealFailed,
        // Creating the folder, writing, syncing or replacing the file failed.
        writeFailed,
    };
    KeychainError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace KeychainStore {

// "Zorvy AI" in the data home of `env`.
std::filesystem::path folderPath(const Environment& env = Environment::process());
// credentials.dat in folderPath.
std::filesystem::path filePath(const Environment& env = Environment::process());

// Stores `password` under (service, account), replacing an earlier value. Creates the folder
// (0700) and the file (0600) when missing. A file that exists but does not decode is moved
// aside (credentials.dat.unreadable-<UTC time>) and reported to the system log and, for the
// interface to tell the user, to DamagedFiles before the new file is written, so its bytes
// are never lost; a read that finds such a file sets it aside the same way. A file others
// may read (mode bits beyond 0600) is narrowed to 0600 when it is read. A save's scratch file
// left by a stopped save is removed by the next save. Throws KeychainError: noMachineId,
// unreadableFile (nothing written), sealFailed, writeFailed (old content kept, also when the folder
// could not be flushed after the new file took its place).
void setPassword(const std::string& service, const std::string& account, const std::string& password,
                 const Environment& env = Environment::process());

// The stored value, or nothing when the file is missing or undecodable, the entry is
// absent, or its box cannot be opened here (other key, altered, too short, not Base64, not
// UTF-8). Throws KeychainError::unreadableFile when the file exists but cannot be read.
std::optional<std::string> getPassword(const std::string& service, const std::string& account,
                                       const Environment& env = Environment::process());

// Removes the entry; the service goes when its last account does. Writes nothing when the
// file is missing or undecodable or the service is absent; otherwise rewrites the file, also
// when the account was not present. Throws KeychainError: unreadableFile, writeFailed.
void deletePassword(const std::string& service, const std::string& account,
                    const Environment& env = Environment::process());

// The account names of `service` in ascending order; empty when the service, or the file, is
// absent or undecodable. Throws KeychainError::unreadableFile.
std::vector<std::string> accounts(const std::string& service, const Environment& env = Environment::process());

}  // namespace KeychainStore
}  // namespace zorvy
