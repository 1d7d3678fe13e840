// Automatic capability activation (capability catalogue, keyword inference) plus the ranked
// tool prompts for one request: the budget is 1 ms per request.
#include "agent/CapabilityActivation.h"
#include "agent/RankedFunctionPromptProvider.h"
#include "agent/SemanticToolRetriever.h"
#include "agent/ToolCapabilityCatalog.h"
#include "agent/ToolPrompts.h"
#include "files/FilePromptProviders.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& requests() {
    static const std::vector<std::string> list{
        "Send a telegram message to Anna saying I will be late, then add a reminder for 6 pm",
        "please make an excel sheet of my expenses and email it to finance@example.com",
        "undo the last change to the report in my Downloads folder",
        "what is on my calendar tomorrow and what needs attention in my inbox?",
        "Запомни, что я предпочитаю короткие ответы, и напиши Ане сообщение в telegram",
        "maqsad: har kuni 30 daqiqa yugurish, eslab qol",
    };
    return list;
}

// Twelve office-like functions ranked for every request.
std::vector<zorvy::AgentFunctionDefinition> rankedFamily() {
    std::vector<zorvy::AgentFunctionDefinition> out;
    const char* kinds[] = {"word", "excel", "powerpoint"};
    const char* verbs[] = {"create", "read", "edit", "export"};
    for (const char* kind : kinds)
        for (const char* verb : verbs)
            out.push_back({std::string("office_") + verb + "_" + kind,
                           std::string(verb) + " a " + kind + " document in the user's folders.",
                           "The user wants to " + std::string(verb) + " a " + kind + " file.",
                           {{"path", "string", true, "Target path of the document."},
                            {"content", "string", false, "Complete requested content."}}});
    return out;
}

void BM_ActivationAndPrompts(benchmark::State& state) {
    zorvy::ToolPromptProviders providers;
    auto family = std::make_shared<zorvy::RankedFunctionPromptProvider>(
        rankedFamily(), [](const std::vector<zorvy::AgentFunctionDefinition>& d) { return zorvy::joinedPrompts(d); });
    providers.set(zorvy::ToolPromptFamily::office, family);
    providers.set(zorvy::ToolPromptFamily::microsoft, family);
    providers.set(zorvy::ToolPromptFamily::telegramFunctions, family);
    providers.set(zorvy::ToolPromptFamily::instagram, family);
    zorvy::files::addFilePromptProviders(providers);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& request = requests()[i++ % requests().size()];
        benchmark::DoNotOptimize(zorvy::ToolPrompts::autoToolPrompts(request, providers));
    }
}
BENCHMARK(BM_ActivationAndPrompts)->Unit(benchmark::kMicrosecond);

void BM_CatalogueRetrieve(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& request = requests()[i++ % requests().size()];
        benchmark::DoNotOptimize(zorvy::ToolCapabilityCatalog::retrieve(request, 12));
    }
}
BENCHMARK(BM_CatalogueRetrieve)->Unit(benchmark::kMicrosecond);

void BM_Activation(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string& request = requests()[i++ % requests().size()];
        benchmark::DoNotOptimize(zorvy::CapabilityActivation::autoCapabilityActivation(request));
    }
}
BENCHMARK(BM_Activation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
