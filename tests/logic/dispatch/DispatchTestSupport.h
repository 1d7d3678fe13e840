/*
 * Gives dispatcher tests a signed-in account, one granted folder and a short way to execute a tool
 * call. The fixture's constructor fills the fake environment, opens the store, signs in and then
 * wires the host with makers for the agent and the goals. run() builds the dispatcher on first use
 * and passes it the call with a context that refers to the host, from which account, agent and
 * quests are obtained. Changes that should affect how the dispatcher is built must therefore come
 * before the first run().
 */
#pragma once
// A dispatcher over a real app.db and real folders in a temporary directory, with a host
// that hands out the signed-in account the way the runtime's executor does.
#include "dispatch/NativeToolDispatcher.h"
#include "tools/ToolContractError.h"
#include "common/Environment.h"
#include "files/LocalAgent.h"
#include "goals/NotificationCenter.h"
#include "goals/QuestService.h"
#include "state/AppStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvy::testing {

class CountingDispatchHost final : public ToolDispatchHost {
public:
    // The count goes up before failure is called, so a lookup that throws is counted too.
    Account account() override {
        ++lookups;
        if (failure) failure();
        return current;
    }
    // The agent is made on the first request and handed out again afterwards, while agentRequests
    // counts both kinds of request. makeAgent must be set unless agent already is, since calling
    // an empty std::function throws.
    std::shared_ptr<files::LocalAgent> localAgent() override {
        ++agentRequests;
        if (!agent) agent = makeAgent();
        return agent;
    }
    // The host keeps ownership and makes the service once, so the returned reference is valid as
    // long as goals is not replaced and the host lives.
    QuestService& quests() override {
        if (!goals) goals = makeGoals();
        return *goals;
    }
    Account current;
    int lookups = 0;
    std::function<void()> failure;  // throws when set
    std::function<std::shared_ptr<files::LocalAgent>()> makeAgent;
    std::shared_ptr<files::LocalAgent> agent;
    int agentRequests = 0;
    std::function<std::unique_ptr<QuestService>()> makeGoals;
    std::unique_ptr<QuestService> goals;
};

// Keeps what the reminder tool hands the desktop; can refuse.
class KeptNotifications final : public NotificationCenter {
public:
    bool authorize() override { return granted; }
    // Records the request whatever granted says; that flag affects authorize() alone.
    NotificationDelivery add(const NotificationRequest& request) override {
        added.push_back(request);
        return NotificationDelivery::desktop;
    }
    // Removal is ignored, so added stays a full history and pending() goes on returning requests
    // that were removed.
    void remove(const std::vector<std::string>&) override {}
    std::vector<NotificationRequest> pending() const override { return added; }
    bool granted = true;
    std::vector<NotificationRequest> added;
};

class DispatchFixture : public ::testing::Test {
protected:
    DispatchFixture() {
        std::filesystem::create_directories(temp / "home" / "Documents");
        env.setHome(temp / "home");
        env.setDocuments(temp / "home" / "Documents");
        env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
        env.set("RERIZ_ODODI_FILE_ROOT", (temp / "home").string());
        env.set("USER", "tester");
        store = std::make_shared<AppStore>(temp / "app.db", env);
        userId = store->signIn("user@example.com", "User").id;
        host.current = ToolDispatchHost::Account{userId, store};
        // These lambdas run when the host is first asked, not here, so a test that needs no agent
        // or goals never creates them. They capture this, which is sound because the host is a
        // member of the same fixture.
        host.makeAgent = [this] { return std::make_shared<files::LocalAgent>(userId, env); };
        host.makeGoals = [this] { return std::make_unique<QuestService>(temp / "quests.db", env); };
        work = temp / "home" / "work";
        std::filesystem::create_directories(work);
        // The grant covers work and not the home folder around it. Tests use a sibling folder to
        // get a path that exists but is not granted.
        store->grantFolder(userId, work.string());
    }

    // Built on demand because options() is virtual: called from this class's constructor, it would
    // not reach an override in a derived fixture.
    dispatch::NativeToolDispatcher& dispatcher() {
        if (!dispatcher_) dispatcher_ = std::make_unique<dispatch::NativeToolDispatcher>(options());
        return *dispatcher_;
    }
    virtual dispatch::NativeToolDispatcher::Options options() {
        dispatch::NativeToolDispatcher::Options options;
        options.environment = &env;
        options.notifications = notifications;
        return options;
    }
    // The request argument carries the user's own wording, which some tools compare with the
    // operation before they act.
    Json run(const std::string& name, const Json& arguments, const std::string& request = "") {
        return dispatcher().execute(ToolCall(name, arguments), request, ToolDispatchContext{host, nullptr});
    }
    // The ToolContractError text of the call, or "" when it does not throw one.
    std::string contractError(const std::string& name, const Json& arguments, const std::string& request = "") {
        // An exception of another type is not caught and passes through to the test, so it cannot
        // be mistaken for an empty contract error.
        try {
            run(name, arguments, request);
        } catch (const ToolContractError& error) {
            return error.what();
        }
        return "";
    }

    TempDir temp;
    FakeEnvironment env;
    std::shared_ptr<AppStore> store;
    std::int64_t userId = 0;
    std::filesystem::path work;
    CountingDispatchHost host;
    std::shared_ptr<KeptNotifications> notifications = std::make_shared<KeptNotifications>();

private:
    // Declared last and so destroyed first, before the notifications, host and environment it
    // works with.
    std::unique_ptr<dispatch::NativeToolDispatcher> dispatcher_;
};

}  // namespace zorvy::testing
