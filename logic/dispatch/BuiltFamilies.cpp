#include "dispatch/BuiltFamilies.h"

#include "calendar/CalendarFamily.h"
#include "documents/DocumentIntelligenceRegistry.h"
#include "documents/LocalOCRService.h"
#include "files/FileCallNormalizer.h"
#include "files/FilePromptProviders.h"
#include "terminal/TerminalFamily.h"

namespace zorvy::dispatch {

namespace {

// The dispatcher's recogniser: Tesseract on this device.
class OnDeviceOCR final : public LocalOCRService {
public:
    std::vector<OCRPageResult> recognize(const std::filesystem::path& file, const std::vector<std::string>& languages,
                                         bool accurate) override {
        std::vector<OCRPageResult> pages;
        for (auto& page : documents::LocalOCRService::recognize(file, languages, accurate))
            pages.push_back(OCRPageResult{page.page, std::move(page.text), page.confidence});
        return pages;
    }
};

}  // namespace

ToolFamilies builtToolFamilies() {
    ToolFamilies families;
    families.files = std::make_shared<const files::FileToolNormalizer>();
    families.terminal = std::make_shared<const terminal::TerminalToolNormalizer>();
    families.documentIntelligence = std::make_shared<const documents::DocumentIntelligenceRegistry>();
    families.calendar = std::make_shared<const CalendarToolNormalizer>();
    return families;
}

void addBuiltPromptProviders(ToolPromptProviders& providers) {
    files::addFilePromptProviders(providers);
    providers.set(ToolPromptFamily::terminal, std::make_shared<const terminal::TerminalPromptProvider>());
    providers.set(ToolPromptFamily::documentIntelligence,
                  std::make_shared<const documents::DocumentIntelligencePromptProvider>());
    providers.set(ToolPromptFamily::calendar, std::make_shared<const CalendarPromptProvider>());
}

NativeAgentRuntimeOptions withBuiltFamilies(NativeAgentRuntimeOptions options,
                                            NativeToolDispatcher::Options dispatcherOptions) {
    if (!options.router) options.router = std::make_shared<const ToolRouter>(builtToolFamilies());
    auto providers = std::make_shared<ToolPromptProviders>(options.toolPrompts ? *options.toolPrompts
                                                                              : ToolPromptProviders());
    addBuiltPromptProviders(*providers);
    options.toolPrompts = std::move(providers);
    if (!options.dispatcher) {
        if (!dispatcherOptions.environment) dispatcherOptions.environment = options.environment;
        if (!dispatcherOptions.ocr) dispatcherOptions.ocr = std::make_shared<OnDeviceOCR>();
        options.dispatcher = std::make_shared<NativeToolDispatcher>(std::move(dispatcherOptions));
    }
    return options;
}

}  // namespace zorvy::dispatch
