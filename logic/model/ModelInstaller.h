#pragma once
// Puts one model folder into `$XDG_DATA_HOME/Zorvy AI/Models`: by downloading a model of
// the signed catalogue and checking every file before anything is installed, or by
// adopting a model folder the user already has. Installing never overwrites in place: the
// new folder is assembled under a hidden staging name beside the installed folders, checked
// there, the installed folder of the same name is moved to Backups/Models, and the new
// folder is moved into its place. Backups are never deleted.
//
// Concurrency: an installer's fields never change after construction. Every operation is
// a blocking call that runs on the caller's thread (a worker, never the UI thread); the
// progress callback runs on that thread. Operations of several installers may overlap:
// each one holds a shared advisory lock on the Models folder while it runs, and leftovers
// of interrupted installs are swept only when no other operation holds it.
#include "common/Environment.h"
#include "model/ModelDownload.h"
#include "model/ModelInstallProgress.h"
#include "model/ModelRemoteCatalog.h"
#include "model/ModelServerSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvy {

class ModelInstaller {
public:
    using ProgressCallback = std::function<void(const ModelInstallProgress&)>;

    // `modelKey` is stored lower-cased; `env` supplies the data folder, memory, free space
    // and clock and must outlive the installer.
    ModelInstaller(std::string modelKey, std::string manifestURL, ModelServerSettings settings,
                   const Environment& env = Environment::process());
    virtual ~ModelInstaller() = default;

    // Adopts the model folder `source` (copied recursively; links are copied as links,
    // never followed) and returns the installed folder. Throws ModelInstallerError or a
    // file-system error.
    virtual std::filesystem::path installExistingModel(const std::filesystem::path& source,
                                                       const ProgressCallback& progress);
    // Downloads, checks and installs the catalogue model `selectedModelName()`; returns the
    // installed folder. Throws ModelInstallerError, ModelTransferError (its subclass
    // ModelTransferCancelled when `cancellation` fires) or a file-system error.
    virtual std::filesystem::path download(const ProgressCallback& progress,
                                           const ModelCancellation* cancellation = nullptr);
    // Moves the installed folder `selectedModelName()`, if any, to the backups.
    virtual void removeInstalledModel();

    const std::string& selectedModelName() const { return selectedModelName_; }
    const std::string& manifestURL() const { return manifestURL_; }

    // The default model's folder name, "qwen3.5-9b-mlx-4bit".
    static constexpr std::string_view modelName = "qwen3.5-9b-mlx-4bit";

    // `$XDG_DATA_HOME/Zorvy AI/Models`.
    static std::filesystem::path modelsDirectory(const Environment& env);
    static std::filesystem::path installedModelURL(const Environment& env);
    static std::filesystem::path installedModelURL(const Environment& env, const std::string& modelName);

    // The trust rule for `trustedHost`.
    static bool isTrusted(const std::optional<std::string>& url, std::string_view trustedHost) {
        return ModelDownload::isTrusted(url, trustedHost);
    }

    // The checks, public for their tests.
    // The entry rules; throws ModelInstallerError::manifestInvalid.
    void validate(const ModelRemoteModel& entry) const;
    // The complete-folder test; throws ModelInstallerError::invalidSource.
    void validate(const std::filesystem::path& folder) const;
    // The file's Ed25519 signature with the trusted key and the file context.
    bool verifySignature(const ModelRemoteFile& file, const std::string& modelID) const;

    // The files every catalogue entry must list.
    static const std::vector<std::string>& requiredFiles();
    // Most bytes accepted for the catalogue document.
    static constexpr std::int64_t kMaxCatalogBytes = 1'000'000;

protected:
    // Throws insufficientSpace when the volume of the support folder has fewer than `bytes`
    // available (or an unknown amount while `bytes` is positive).
    virtual void ensureSpace(std::int64_t bytes);
    virtual void replace(const std::filesystem::path& destination, const std::filesystem::path& newFolder);
    virtual std::filesystem::path moveToBackup(const std::filesystem::path& folder);

private:
    std::int64_t directorySize(const std::filesystem::path& folder) const;
    std::filesystem::path supportDirectory() const;

    const std::string selectedModelName_;
    const std::string manifestURL_;
    const ModelServerSettings settings_;
    const Environment& env_;
};

}  // namespace zorvy
