/*
 * Checks where the Telegram API ID and hash are taken from and which stored pairs count as usable.
 * The environment comes before the pair stored on this computer, which comes before the web app's
 * pair, and that last one is read only on request. A built-in pair serves when nothing else is
 * found. Each test has its own temporary home, so stored items do not carry over.
 */
#include "TelegramTestSupport.h"

#include "state/KeychainStore.h"

namespace zorvy::testing {
namespace {

class TelegramCredentialSources : public ::testing::Test {
protected:
    void SetUp() override {
        env.setHome(home.path());
        env.set("XDG_DATA_HOME", (home.path() / "data").string());
        env.setMachineId("0123456789abcdef0123456789abcdef");
    }
    void own(const std::string& value) { KeychainStore::setPassword("Zorvy AI Telegram", "app-credentials", value, env); }
    // The web app's item differs in service name and also in its account name, which has a colon
    // where this app's has a hyphen.
    void webApp(const std::string& value) {
        KeychainStore::setPassword("Reriz Ododi Telegram", "app:credentials", value, env);
    }
    // The default ID of 0 stands for no built-in pair, so a test that omits it sees the other
    // sources alone.
    std::optional<TelegramCredentials> read(bool includeWebApp, std::int64_t builtInId = 0,
                                            const std::string& builtInHash = "") {
        return TelegramTDLibService::credentialsWithSource(includeWebApp, env, builtInId, builtInHash);
    }
    TempDir home;
    FakeEnvironment env;
    const std::string hash = "0123456789abcdef0123456789abcdef";
};

// Sources are added from weakest to strongest, so each new one has to displace the result before
// it.
TEST_F(TelegramCredentialSources, SourcesInOrder) {
    EXPECT_EQ(read(true), std::nullopt);
    EXPECT_EQ(read(true, 12345678, hash), (TelegramCredentials{12345678, hash, "built-in"}));
    EXPECT_EQ(read(true, 12345678, "0123456789abcde"), std::nullopt);  // 15 characters

    webApp(R"({"api_id": 5550001, "api_hash": ")" + hash + R"("})");
    EXPECT_EQ(read(false), std::nullopt);  // never read unless asked for
    EXPECT_EQ(read(true), (TelegramCredentials{5550001, hash, "the Django web app"}));

    // The stored ID may be a JSON string as well as a number; the web app's item above holds a
    // number.
    own(R"({"api_id": "12345", "api_hash": ")" + hash + R"("})");
    EXPECT_EQ(read(true), (TelegramCredentials{12345, hash, "this computer"}));

    // An ID that is not wholly numeric disqualifies the environment pair, and reading goes on to
    // the stored item.
    env.set("TELEGRAM_API_ID", "12x");
    env.set("TELEGRAM_API_HASH", "h");
    EXPECT_EQ(read(false)->source, "this computer");
    env.set("TELEGRAM_API_ID", "777");
    env.unset("TELEGRAM_API_HASH");
    EXPECT_EQ(read(false)->source, "this computer");
    // An empty hash variable counts as present, while an unset one does not. The length rule for
    // stored and built-in hashes is not applied to the environment.
    env.set("TELEGRAM_API_HASH", "");
    EXPECT_EQ(read(false), (TelegramCredentials{777, "", "environment"}));
    env.set("TELEGRAM_API_ID", "+778");
    EXPECT_EQ(read(false)->id, 778);
}

TEST_F(TelegramCredentialSources, UnusableStoredItemsAreSkipped) {
    webApp(R"({"api_id": 5550001, "api_hash": ")" + hash + R"("})");
    // These fail in turn as no JSON, no object, a zero ID, a hash of 15 characters, a hash that is
    // no string, an ID with a leading space, and a missing ID.
    const std::vector<std::string> unusable = {
        "not json",
        "[1]",
        R"({"api_id": 0, "api_hash": ")" + hash + R"("})",
        R"({"api_id": 123, "api_hash": "0123456789abcde"})",
        R"({"api_id": 123, "api_hash": 5})",
        R"({"api_id": " 123", "api_hash": ")" + hash + R"("})",
        R"({"api_hash": ")" + hash + R"("})",
    };
    for (const auto& value : unusable) {
        own(value);
        // A bad item does not end the search: the web app's pair is used if allowed, and otherwise
        // there is no result.
        EXPECT_EQ(read(true)->source, "the Django web app") << value;
        EXPECT_EQ(read(false), std::nullopt) << value;
    }
}

TEST_F(TelegramCredentialSources, StoringThePairTheUserTyped) {
    for (const auto& [id, h] : std::vector<std::pair<std::string, std::string>>{
             {"0", hash}, {" 123", hash}, {"", hash}, {"12a", hash}, {"123", "0123456789abcde"}}) {
        try {
            TelegramTDLibService::setCredentials(id, h, env);
            ADD_FAILURE() << id;
        } catch (const TelegramNativeError& e) {
            EXPECT_EQ(e.message(), "Enter a numeric Telegram API ID and the API hash from https://my.telegram.org.");
        }
        // A refused pair must leave nothing behind in the store.
        EXPECT_EQ(read(false), std::nullopt);
    }
    TelegramTDLibService::setCredentials("4242", hash, env);
    EXPECT_EQ(TelegramTDLibService::credentials(env), (TelegramCredentials{4242, hash, "this computer"}));
    env.set("TELEGRAM_API_ID", "1");
    env.set("TELEGRAM_API_HASH", "environment hash");
    EXPECT_EQ(TelegramTDLibService::credentials(env)->source, "environment");
}

}  // namespace
}  // namespace zorvy::testing
