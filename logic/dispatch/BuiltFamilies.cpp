#include "dispatch/BuiltFamilies.h"

#include "files/FileCallNormalizer.h"
#include "files/FilePromptProviders.h"
#include "terminal/TerminalFamily.h"

namespace zorvy::dispatch {

ToolFamilies builtToolFamilies() {
    ToolFamilies families;
    families.files = std::make_shared<const files::FileToolNormalizer>();
    families.terminal = std::make_shared<const terminal::TerminalToolNormalizer>();
    return families;
}

void addBuiltPromptProviders(ToolPromptProviders& providers) {
    files::addFilePromptProviders(providers);
    providers.set(ToolPromptFamily::terminal, std::make_shared<const terminal::TerminalPromptProvider>());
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
        options.dispatcher = std::make_shared<NativeToolDispatcher>(std::move(dispatcherOptions));
    }
    return options;
}

}  // namespace zorvy::dispatch
