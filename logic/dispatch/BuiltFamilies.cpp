#include "dispatch/BuiltFamilies.h"

#include "agent/RankedFunctionPromptProvider.h"
#include "documents/DocumentIntelligenceRegistry.h"
#include "documents/LocalOCRService.h"
#include "files/FileCallNormalizer.h"
#include "files/FilePromptProviders.h"
#include "goals/ReminderFamily.h"
#include "office/OfficeFunctionRegistry.h"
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
    families.reminders = std::make_shared<const ReminderToolFamily>();
    families.office = std::make_shared<const office::OfficeFunctionFamily>();
    return families;
}

void addBuiltPromptProviders(ToolPromptProviders& providers, const Environment& env) {
    // Before the file family's providers: its files-turn prompt embeds the office prompt.
    if (!providers.has(ToolPromptFamily::office))
        providers.set(ToolPromptFamily::office, std::make_shared<const RankedFunctionPromptProvider>(
                                                    office::OfficeFunctionRegistry::definitions(),
                                                    office::OfficeFunctionRegistry::prompt));
    files::addFilePromptProviders(providers);
    providers.set(ToolPromptFamily::terminal, std::make_shared<const terminal::TerminalPromptProvider>());
    providers.set(ToolPromptFamily::documentIntelligence,
                  std::make_shared<const documents::DocumentIntelligencePromptProvider>());
    providers.set(ToolPromptFamily::reminders, std::make_shared<const ReminderPromptProvider>(env));
}

NativeAgentRuntimeOptions withBuiltFamilies(NativeAgentRuntimeOptions options,
                                            NativeToolDispatcher::Options dispatcherOptions) {
    if (!options.router) options.router = std::make_shared<const ToolRouter>(builtToolFamilies());
    auto providers = std::make_shared<ToolPromptProviders>(options.toolPrompts ? *options.toolPrompts
                                                                              : ToolPromptProviders());
    addBuiltPromptProviders(*providers, options.environment ? *options.environment : Environment::process());
    options.toolPrompts = std::move(providers);
    if (!options.dispatcher) {
        if (!dispatcherOptions.environment) dispatcherOptions.environment = options.environment;
        if (!dispatcherOptions.ocr) dispatcherOptions.ocr = std::make_shared<OnDeviceOCR>();
        options.dispatcher = std::make_shared<NativeToolDispatcher>(std::move(dispatcherOptions));
    }
    return options;
}

}  // namespace zorvy::dispatch
