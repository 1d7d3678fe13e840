// The stream gate and the tool-call parser on long replies: time must grow linearly with
// the reply's length (compare the 1 MB and 4 MB rows).
#include "agent/ToolParsing.h"
#include "agent/ToolSafeStreamGate.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using zorvy::Json;

// Prose, optionally opened by a code fence or a JSON object so that the gate holds the
// whole rest of the reply.
std::string reply(std::size_t bytes, const std::string& opening) {
    static const std::string prose =
        "The quarterly report lists \"revenue\": 12, costs: 7 and a call with <b>local</b> tools; ";
    std::string out = "Here is the result.\n" + opening;
    while (out.size() < bytes) out += prose;
    out.resize(bytes);
    return out;
}

void runGate(benchmark::State& state, const std::string& opening) {
    const std::string text = reply(static_cast<std::size_t>(state.range(0)), opening);
    for (auto _ : state) {
        zorvy::ToolSafeStreamGate gate;
        std::size_t shown = 0;
        for (std::size_t i = 0; i < text.size(); i += 4) shown += gate.receive(std::string_view(text).substr(i, 4)).size();
        shown += gate.finish(true).size();
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}

void BM_GateProse(benchmark::State& s) { runGate(s, ""); }
void BM_GateHeldFence(benchmark::State& s) { runGate(s, "```text\n"); }
void BM_GateHeldJSON(benchmark::State& s) { runGate(s, "{\"name\": \"report\", \"data\": "); }

class AnyName : public zorvy::ToolFamily {
public:
    bool handles(const std::string&) const override { return true; }
    zorvy::ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return zorvy::ToolCall(name, arguments);
    }
};

zorvy::ToolRouter makeRouter() {
    zorvy::ToolFamilies f;
    f.connectedApps = std::make_shared<AnyName>();
    return zorvy::ToolRouter(f);
}

void runParser(benchmark::State& state, bool withCall) {
    const auto router = makeRouter();
    std::string text = reply(static_cast<std::size_t>(state.range(0)), "");
    if (withCall) {
        // One call whose text argument carries most of the reply, as a long write would.
        std::string body(static_cast<std::size_t>(state.range(0)) / 2, 'a');
        text.resize(text.size() / 2);
        text += "\nRERIZ_ODODI_TOOL: {\"name\":\"x_post\",\"arguments\":{\"text\":\"" + body + "\",}";
    }
    for (auto _ : state) {
        auto calls = zorvy::ToolParsing::parseToolCalls(text, router);
        bool hidden = zorvy::ToolParsing::containsPrivateToolSyntax(text);
        benchmark::DoNotOptimize(calls);
        benchmark::DoNotOptimize(hidden);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ParseProse(benchmark::State& s) { runParser(s, false); }
void BM_ParseLongCall(benchmark::State& s) { runParser(s, true); }

// A reply that repeats `unit` up to the given size, as a looping model writes.
void runRepeatedBatch(benchmark::State& state, const std::string& unit) {
    const auto router = makeRouter();
    std::string text;
    while (text.size() + unit.size() <= static_cast<std::size_t>(state.range(0))) text += unit;
    for (auto _ : state) {
        try {
            auto batch = zorvy::ToolParsing::parseToolCallBatch(text, router);
            benchmark::DoNotOptimize(batch);
        } catch (const std::exception& e) {
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetComplexityN(state.range(0));
}

void BM_ParseRepeatedMarkers(benchmark::State& s) { runRepeatedBatch(s, "RERIZ_ODODI_TOOL: "); }
void BM_ParseRepeatedCalls(benchmark::State& s) {
    runRepeatedBatch(s, "RERIZ_ODODI_TOOL: {\"name\":\"x_post\",\"arguments\":{\"text\":\"hi\"}}\n");
}


std::string longCallText(std::size_t n) {
    std::string text = reply(n, "");
    std::string body(n / 2, 'a');
    text.resize(text.size() / 2);
    text += "\nRERIZ_ODODI_TOOL: {\"name\":\"x_post\",\"arguments\":{\"text\":\"" + body + "\",}";
    return text;
}
void BM_StepCanon(benchmark::State& s) { auto t = longCallText(s.range(0)); for (auto _ : s) { auto c = zorvy::ToolParsing::canonicalizedToolPrefixes(t); benchmark::DoNotOptimize(c);} }
void BM_StepPrivate(benchmark::State& s) { auto t = longCallText(s.range(0)); for (auto _ : s) { bool c = zorvy::ToolParsing::containsPrivateToolSyntax(t); benchmark::DoNotOptimize(c);} }
void BM_StepDecode(benchmark::State& s) { auto t = longCallText(s.range(0)); auto i = t.find('{'); for (auto _ : s) { auto c = zorvy::ToolParsing::decodeToolJSON(t, i); benchmark::DoNotOptimize(c);} }
void BM_StepJsonParse(benchmark::State& s) { auto t = longCallText(s.range(0)); auto i = t.find('{'); std::string j = t.substr(i) + "}"; j.erase(j.size()-3,1); for (auto _ : s) { auto c = zorvy::Json::parse(j); benchmark::DoNotOptimize(c);} }
void BM_StepBatch(benchmark::State& s) { auto r = makeRouter(); auto t = longCallText(s.range(0)); for (auto _ : s) { auto c = zorvy::ToolParsing::parseToolCalls(t, r); benchmark::DoNotOptimize(c);} }
BENCHMARK(BM_StepCanon)->Arg(1<<20)->Arg(4<<20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepPrivate)->Arg(1<<20)->Arg(4<<20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepDecode)->Arg(1<<20)->Arg(4<<20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepJsonParse)->Arg(1<<20)->Arg(4<<20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepBatch)->Arg(1<<20)->Arg(4<<20)->Unit(benchmark::kMillisecond);

constexpr int64_t kMB = 1 << 20;
BENCHMARK(BM_GateProse)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_GateHeldFence)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_GateHeldJSON)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseProse)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseLongCall)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseRepeatedMarkers)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseRepeatedCalls)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
