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

// `withCall`: one call whose text argument carries most of the reply, as a long write
// would; `cyrillic`: the call's text in another script, so the reply is not ASCII.
void runParser(benchmark::State& state, bool withCall, bool cyrillic = false) {
    const auto router = makeRouter();
    std::string text = reply(static_cast<std::size_t>(state.range(0)), "");
    if (withCall) {
        const std::size_t half = static_cast<std::size_t>(state.range(0)) / 2;
        std::string body;
        if (cyrillic) {
            while (body.size() < half) body += "\u0441\u0430\u043b\u043e\u043c ";
        } else {
            body.assign(half, 'a');
        }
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
void BM_ParseLongCyrillicCall(benchmark::State& s) { runParser(s, true, true); }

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

constexpr int64_t kMB = 1 << 20;
BENCHMARK(BM_GateProse)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_GateHeldFence)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_GateHeldJSON)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseProse)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseLongCall)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseLongCyrillicCall)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseRepeatedMarkers)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseRepeatedCalls)->Arg(kMB)->Arg(4 * kMB)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
