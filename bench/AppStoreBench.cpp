// Speed of the chat store on app.db: saving and loading a chat of 1,000 messages, opening a
// chat of 100,000 messages and saving one more message to it, listing 10,000 chats, opening
// a store of 10,000 chats and 100,000 messages and SQLite's whole-file checks on it.
#include "common/AgentDate.h"
#include "state/AppStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace zorvy;
namespace fs = std::filesystem;

// A store on a fresh file in its own temporary folder, removed afterwards.
class ScratchStore {
public:
    ScratchStore() {
        std::string templ = (fs::temp_directory_path() / "zorvy-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        folder_ = templ;
        store = std::make_unique<AppStore>(folder_ / "app.db");
    }
    ~ScratchStore() {
        store.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::unique_ptr<AppStore> store;
    const fs::path& folder() const { return folder_; }

private:
    fs::path folder_;
};

// `count` messages a second apart, the last an hour ago.
std::vector<Json> conversation(int count) {
    std::vector<Json> messages;
    messages.reserve(static_cast<std::size_t>(count));
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(1) - std::chrono::seconds(count);
    for (int i = 0; i < count; ++i) {
        const std::string time = AgentDate::isoString(start + std::chrono::seconds(i));
        messages.push_back(Json{{"id", "message-" + std::to_string(i)},
                                {"role", i % 2 ? "assistant" : "user"},
                                {"text", std::string(200, static_cast<char>('a' + i % 26))},
                                {"createdAt", time},
                                {"updatedAt", time}});
    }
    return messages;
}

// A window saving a chat that already holds the same 1,000 messages (the merge path).
void BM_SaveChatOf1000Messages(benchmark::State& state) {
    ScratchStore scratch;
    const auto messages = conversation(1000);
    scratch.store->syncChat(1, "chat", "Title", messages, "", "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(scratch.store->syncChat(1, "chat", "Title", messages, "", ""));
    }
}
BENCHMARK(BM_SaveChatOf1000Messages)->Unit(benchmark::kMillisecond);

// Reading the chat and decoding its messages.
void BM_LoadChatOf1000Messages(benchmark::State& state) {
    ScratchStore scratch;
    scratch.store->syncChat(1, "chat", "Title", conversation(1000), "", "");
    for (auto _ : state) {
        const auto chat = scratch.store->chat("chat");
        benchmark::DoNotOptimize(chat->messages());
    }
}
BENCHMARK(BM_LoadChatOf1000Messages)->Unit(benchmark::kMillisecond);

// A chat of 100,000 messages of about 250 bytes each (24 MB of JSON).
ScratchStore& largeChat() {
    static ScratchStore scratch;
    static const bool filled = [] {
        scratch.store->syncChat(1, "large", "Title", conversation(100000), "", "");
        return true;
    }();
    (void)filled;
    return scratch;
}

void BM_ReadChatOf100000Messages(benchmark::State& state) {
    auto& scratch = largeChat();
    for (auto _ : state) benchmark::DoNotOptimize(scratch.store->chat("large"));
}
BENCHMARK(BM_ReadChatOf100000Messages)->Unit(benchmark::kMillisecond);

// Reading the whole chat and decoding its messages, as opening it does.
void BM_OpenChatOf100000Messages(benchmark::State& state) {
    auto& scratch = largeChat();
    for (auto _ : state) {
        const auto chat = scratch.store->chat("large");
        const auto messages = chat->messages();
        if (messages.size() < 100000) state.SkipWithError("messages missing");
        benchmark::DoNotOptimize(messages);
    }
}
BENCHMARK(BM_OpenChatOf100000Messages)->Unit(benchmark::kMillisecond);

// Saving one more message (as a finished turn does: its own messages only), committed.
void BM_OneMoreMessageTo100000(benchmark::State& state) {
    auto& scratch = largeChat();
    static int next = 0;  // new ids across the runs the benchmark library makes
    for (auto _ : state) {
        const std::string time = AgentDate::isoString(std::chrono::system_clock::now());
        const Json message{{"id", "more-" + std::to_string(next++)},
                           {"role", "user"},
                           {"text", std::string(200, 'm')},
                           {"createdAt", time},
                           {"updatedAt", time}};
        benchmark::DoNotOptimize(scratch.store->mergeChat(1, "large", "Title", {message}, "", ""));
    }
}
BENCHMARK(BM_OneMoreMessageTo100000)->Unit(benchmark::kMillisecond);

void BM_List10000Chats(benchmark::State& state) {
    ScratchStore scratch;
    const auto messages = conversation(2);
    scratch.store->database().transaction([&] {
        for (int i = 0; i < 10000; ++i)
            scratch.store->syncChat(1, "chat-" + std::to_string(i), "Chat " + std::to_string(i), messages, "", "");
    });
    for (auto _ : state) {
        auto chats = scratch.store->chats(1);
        if (chats.size() != 10000) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(chats);
    }
}
BENCHMARK(BM_List10000Chats)->Unit(benchmark::kMillisecond);

// A store of 10,000 chats of 10 messages each (100,000 messages), closed.
const fs::path& storeOf10000Chats() {
    static ScratchStore scratch;
    static const bool filled = [] {
        const auto messages = conversation(10);
        scratch.store->database().transaction([&] {
            for (int i = 0; i < 10000; ++i)
                scratch.store->syncChat(1, "chat-" + std::to_string(i), "Chat " + std::to_string(i), messages, "", "");
        });
        scratch.store.reset();
        return true;
    }();
    (void)filled;
    return scratch.folder();
}

// Opening that store, as the program's start does (its whole-file check included); counter:
// the file's size.
void BM_Open10000Chats(benchmark::State& state) {
    const fs::path file = storeOf10000Chats() / "app.db";
    for (auto _ : state) {
        AppStore store(file);
        benchmark::DoNotOptimize(store.database());
    }
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Open10000Chats)->Unit(benchmark::kMillisecond);

// SQLite's two whole-file checks alone on that file, through a bare connection.
void BM_CheckOf10000Chats(benchmark::State& state, const char* check) {
    SQLiteDatabase db((storeOf10000Chats() / "app.db").string());
    for (auto _ : state) benchmark::DoNotOptimize(db.query(check));
}
BENCHMARK_CAPTURE(BM_CheckOf10000Chats, quick_check, "PRAGMA quick_check(1)")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckOf10000Chats, integrity_check, "PRAGMA integrity_check(1)")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
