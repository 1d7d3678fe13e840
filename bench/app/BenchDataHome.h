#pragma once
// What the application benchmarks share: a temporary data home (home, state and config
// folders, a user defaults file) seen through a FakeEnvironment with 16 GiB of memory, and a
// chat view model over a real runtime in it (no generation engine, no model bundle).
// Interface thread.
#include "app/viewmodel/ChatViewModel.h"
#include "common/Environment.h"
#include "interface/UserDefaults.h"
#include "runtime/NativeAgentRuntime.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace zorvy {

struct BenchDataHome {
    BenchDataHome() {
        env.setHome(root() / "home");
        env.set("RERIZ_ODODI_STATE_DIR", stateFolder().string());
        env.set("XDG_CONFIG_HOME", (root() / "config").string());
        env.setPhysicalMemory(16ull << 30);
        defaults = std::make_unique<UserDefaults>(root() / "defaults.json");
    }

    std::filesystem::path root() const { return std::filesystem::path(dir.path().toStdString()); }
    std::filesystem::path stateFolder() const { return root() / "state"; }

    // A new chat view model over a new runtime in this data home.
    std::unique_ptr<ChatViewModel> makeViewModel() {
        NativeAgentRuntime::Options options;
        options.environment = &env;
        ChatViewModelServices services;
        services.environment = &env;
        services.defaults = defaults.get();
        services.modelBundle = ModelBundle{};
        return std::make_unique<ChatViewModel>(std::make_unique<NativeAgentRuntime>(nullptr, nullptr, options),
                                               std::move(services));
    }

    QTemporaryDir dir;
    FakeEnvironment env;
    std::unique_ptr<UserDefaults> defaults;
};

}  // namespace zorvy
