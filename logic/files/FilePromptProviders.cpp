/*
 * Supplies the prompt providers for the two file families, filling in whichever of them the given
 * collection lacks.
 */
#include "files/FilePromptProviders.h"

#include "files/FileTools.h"

namespace zorvy::files {

namespace {

class FileSystemPromptProvider final : public ToolPromptProvider {
public:
    std::string toolsPrompt() const override { return FileTools::fileSystemToolsPrompt(); }
};

class FilesTurnPromptProvider final : public ToolPromptProvider {
public:
    // The office provider may be null.
    explicit FilesTurnPromptProvider(std::shared_ptr<const ToolPromptProvider> office) : office_(std::move(office)) {}
    std::string toolsPrompt() const override {
        // Asks the office provider anew on each call; without one, an empty text is passed
        // instead.
        return FileTools::toolsPrompt(office_ ? office_->toolsPrompt() : std::string());
    }

private:
    std::shared_ptr<const ToolPromptProvider> office_;
};

}  // namespace

void addFilePromptProviders(ToolPromptProviders& providers) {
    if (!providers.has(ToolPromptFamily::fileSystem))
        providers.set(ToolPromptFamily::fileSystem, std::make_shared<FileSystemPromptProvider>());
    // Looks the office provider up now and keeps it, so one registered after this call goes
    // unnoticed here.
    if (!providers.has(ToolPromptFamily::files))
        providers.set(ToolPromptFamily::files,
                      std::make_shared<FilesTurnPromptProvider>(providers.provider(ToolPromptFamily::office)));
}

}  // namespace zorvy::files
