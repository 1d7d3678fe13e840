/*
 * Runs TelegramTDLibService against fake tdjson libraries: first the loading of the library, then
 * the request loop, login state and database parameters. A test scripts answers by request type or
 * pushes unrelated objects, calls the service through its test peer, and then inspects what was
 * sent and what was queued. Scripted answers are handed out in order, and the last one keeps
 * serving later calls. The service, fake, environment and clock come from the shared fixture, so
 * timeouts are measured on the test's clock.
 */
#include "TelegramTestSupport.h"

#include "common/Base64.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "state/KeychainStore.h"

#include <filesystem>

namespace zorvy::testing {
namespace {

namespace fs = std::filesystem;
using Peer = TelegramServiceTestPeer;

// Loading happens in the constructor, so each failure shows up as a TelegramNativeError from
// building the service.
TEST(TelegramLibraryLoading, MissingOrBrokenLibrariesFailWithTheirMessages) {
    TempDir home;
    FakeEnvironment env;
    env.setHome(home.path());
    env.set("XDG_DATA_HOME", (home.path() / "data").string());
    // A library in one of these system folders would be found even though the test names an absent
    // file, and the expectations below would then fail for a reason unrelated to the code.
    for (const char* system : {"/usr/local/lib/libtdjson.so", "/usr/lib/x86_64-linux-gnu/libtdjson.so",
                               "/usr/lib/libtdjson.so"})
        if (fs::exists(system)) GTEST_SKIP() << "a system libtdjson.so is installed";

    // The variable names a file that does not exist, and the data folder is still empty, so no
    // candidate is left.
    env.set("ZORVY_TDJSON_LIBRARY", (home.path() / "absent.so").string());
    EXPECT_FALSE(TelegramTDLibService::isTDLibAvailable(env));
    const std::string noLibrary =
        "Native Telegram requires libtdjson.so. Install TDLib or use an app build that bundles it.";
    try {
        TelegramTDLibService service(1, env);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), noLibrary);
    }

    // A file that exists but is no library: available, and still not loadable.
    writeFile(home.path() / "data/Zorvy AI/Frameworks/libtdjson.so", "not a library");
    // Availability only asks whether a file is there. The variable still names the absent file, so
    // this hit comes from the Frameworks folder under XDG_DATA_HOME. A true answer is therefore no
    // promise that construction will succeed.
    EXPECT_TRUE(TelegramTDLibService::isTDLibAvailable(env));
    EXPECT_THROW(
        {
            try {
                TelegramTDLibService service(1, env);
            } catch (const TelegramNativeError& e) {
                EXPECT_EQ(e.message(), noLibrary);
                // The exception is thrown on so that EXPECT_THROW sees it; the inner catch exists
                // to check the message as well as the type.
                throw;
            }
        },
        TelegramNativeError);

    struct Case {
        const char* library;
        const char* message;
    };
    // Both of these libraries load, but one lacks the receive function and the other returns no
    // client. Each case has its own message, distinct from the one for a library that cannot be
    // loaded.
    for (const Case& c : {Case{ZORVY_FAKE_TDJSON_NO_RECEIVE, "TDLib is missing td_json_client_receive"},
                          Case{ZORVY_FAKE_TDJSON_NULL_CLIENT, "TDLib could not create a client"}}) {
        // The unloadable file is still in the data folder, yet the error describes the library
        // named here.
        env.set("ZORVY_TDJSON_LIBRARY", c.library);
        try {
            TelegramTDLibService service(1, env);
            ADD_FAILURE() << c.library;
        } catch (const TelegramNativeError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

using TelegramRequestLoop = TelegramFakeFixture;

TEST_F(TelegramRequestLoop, ConstructionQuietsTheLogAndDestructionDestroysOnlyTheClient) {
    // The fixture has already built its service, which set the log level and accounts for the one
    // living client.
    EXPECT_EQ(fake->logLevel(), 0);
    EXPECT_EQ(fake->clientsAlive(), 1);
    {
        // Leaving this block destroys the second service, and the count must fall from 2 back to 1
        // without touching the fixture's client.
        TelegramTDLibService second(43, env, clock);
        EXPECT_EQ(fake->clientsAlive(), 2);
    }
    EXPECT_EQ(fake->clientsAlive(), 1);
    // The library stays loaded: its control API still answers.
    EXPECT_NO_THROW(FakeTDJson(ZORVY_FAKE_TDJSON));
}

TEST_F(TelegramRequestLoop, AnswersAndErrorAnswers) {
    struct Case {
        Json answer;
        std::optional<std::string> thrown;
    };
    // An error answer throws with Telegram's own message. If the message is absent, or is not a
    // string as with 7, a general text takes its place.
    const std::vector<Case> cases = {
        {{{"@type", "ok"}}, std::nullopt},
        {{{"@type", "error"}, {"code", 400}, {"message", "PHONE_NUMBER_INVALID"}}, "PHONE_NUMBER_INVALID"},
        {{{"@type", "error"}, {"code", 500}}, "Telegram returned an error"},
        {{{"@type", "error"}, {"message", 7}}, "Telegram returned an error"},
    };
    for (const auto& c : cases) {
        // Each case starts from a clean script, and the receive hook is set again after the reset.
        fake->reset();
        fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
        fake->answer("testCall", c.answer);
        try {
            Json answer = Peer::request(*service, {{"@type", "testCall"}}, 30);
            EXPECT_FALSE(c.thrown) << c.answer.dump();
            EXPECT_EQ(answer["@type"], "ok");
            // The tag that paired the answer with its request stays in the returned object.
            EXPECT_TRUE(isUuid(answer["@extra"].get<std::string>()));
        } catch (const TelegramNativeError& e) {
            ASSERT_TRUE(c.thrown) << e.what();
            EXPECT_EQ(e.message(), *c.thrown);
        }
    }
}

TEST_F(TelegramRequestLoop, TagIsAFreshUpperCaseUuidReplacingTheCallers) {
    fake->answer("testCall", {{"@type", "ok"}});
    // A caller's own `@extra` must not survive, since the loop recognises its answer by that tag
    // and a reused one could match the wrong reply.
    Peer::request(*service, {{"@type", "testCall"}, {"@extra", "mine"}}, 30);
    Peer::request(*service, {{"@type", "testCall"}}, 30);
    auto sent = fake->sent("testCall");
    ASSERT_EQ(sent.size(), 2u);
    const std::string first = sent[0]["@extra"], second = sent[1]["@extra"];
    EXPECT_TRUE(isUuid(first));
    // 36 characters are 32 hex digits and 4 hyphens. Comparing the tag with its upper-cased self
    // shows that it holds no lower-case digit.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first, text::uppercased(first));
    EXPECT_NE(first, second);
}

// Five items arrive ahead of the answer and three are kept. "not json" cannot be parsed, and
// "[1,2]" is valid JSON but no object, so both are dropped. A reply with a foreign tag is queued
// like an update, and the awaited answer itself is returned rather than queued.
TEST_F(TelegramRequestLoop, OtherObjectsAreQueuedInArrivalOrderAndUnreadableTextDropped) {
    fake->push(Json{{"@type", "updateA"}});
    fake->pushText("not json");
    fake->pushText("[1,2]");
    fake->push(Json{{"@type", "ok"}, {"@extra", "an earlier request"}});
    fake->push(Json{{"@type", "updateB"}});
    fake->answer("testCall", {{"@type", "ok"}});
    Peer::request(*service, {{"@type", "testCall"}}, 30);
    auto queued = Peer::queued(*service);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0]["@type"], "updateA");
    EXPECT_EQ(queued[1]["@extra"], "an earlier request");
    EXPECT_EQ(queued[2]["@type"], "updateB");
}

TEST_F(TelegramRequestLoop, QueueKeepsTheNewestTwoThousand) {
    // With 2500 updates and room for 2000, the oldest 500 (n = 0 to 499) fall out, which leaves n
    // = 500 at the front and 2499 at the back.
    for (int i = 0; i < 2500; ++i) fake->push(Json{{"@type", "updateN"}, {"n", i}});
    fake->answer("testCall", {{"@type", "ok"}});
    Peer::request(*service, {{"@type", "testCall"}}, 30);
    auto queued = Peer::queued(*service);
    ASSERT_EQ(queued.size(), TelegramTDLibService::kQueuedUpdatesLimit);
    EXPECT_EQ(queued.front()["n"], 500);
    EXPECT_EQ(queued.back()["n"], 2499);
}

TEST_F(TelegramRequestLoop, TimeOutsAndTheLateAnswer) {
    const std::string timedOut = "Telegram did not respond before the request timed out.";
    fake->answer("testCall", {{"@type", "ok"}});
    try {
        // With a timeout of 0 the request is still sent, but the loop gives up before its first
        // receive. The scripted answer therefore stays waiting in the fake.
        Peer::request(*service, {{"@type", "testCall"}}, 0);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), timedOut);
    }
    EXPECT_EQ(fake->receiveCount(), 0);

    fake->neverAnswer("slowCall");
    const auto start = clock.now();
    try {
        Peer::request(*service, {{"@type", "slowCall"}}, 30);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), timedOut);
    }
    EXPECT_GE(secondsSince(start), 30.0);
    // The half second of slack allows for the last receive running a little past the deadline.
    EXPECT_LE(secondsSince(start), 30.5);
    // The first call's answer arrived during the second wait and waits in the queue.
    auto queued = Peer::queued(*service);
    ASSERT_EQ(queued.size(), 1u);
    // The late answer carries the tag of the first request, so the second wait must not take it as
    // its own.
    EXPECT_EQ(queued[0]["@type"], "ok");
}

TEST_F(TelegramRequestLoop, CancellationEndsTheWait) {
    fake->neverAnswer("slowCall");
    auto cancel = std::make_shared<CancellationFlag>();
    cancel->cancel();
    EXPECT_THROW(Peer::request(*service, {{"@type", "slowCall"}}, 30, cancel), TelegramCancelled);
    // The flag is set before the call, and still one receive takes place, so cancellation is
    // noticed in the loop and not on entry.
    EXPECT_EQ(fake->receiveCount(), 1);
}

TEST_F(TelegramRequestLoop, AuthorizationStateNames) {
    // The name is the type without its "authorizationState" prefix, in lower case. A missing or
    // non-string type gives "unknown". The prefix is matched by case, so "AuthorizationStateOdd"
    // keeps it and is merely lower-cased.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"@type", "authorizationStateWaitTdlibParameters"}}, "waittdlibparameters"},
        {{{"@type", "authorizationStateReady"}}, "ready"},
        {{{"@type", "authorizationStateLoggingOut"}}, "loggingout"},
        {{{"@extra", "x"}}, "unknown"},
        {{{"@type", 3}}, "unknown"},
        {{{"@type", "AuthorizationStateOdd"}}, "authorizationstateodd"},
    };
    for (const auto& [answer, name] : cases) {
        fake->answer("getAuthorizationState", answer);
        EXPECT_EQ(service->authorizationState(), name) << answer.dump();
    }
}

TEST_F(TelegramRequestLoop, ParametersGoToThisUsersFolderWithAKeptKey) {
    fake->state("authorizationStateReady");
    env.unset("TELEGRAM_API_ID");
    EXPECT_NO_THROW(Peer::configureIfNeeded(*service));  // ready: nothing needed, no credentials read
    EXPECT_TRUE(fake->sent("setTdlibParameters").empty());

    fake->reset();
    fake->state("authorizationStateWaitTdlibParameters");
    try {
        // The state now asks for parameters, so the credentials are needed, and the API ID removed
        // above makes the call fail before anything is sent.
        Peer::configureIfNeeded(*service);
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), "Telegram API credentials are not configured.");
    }
    env.set("TELEGRAM_API_ID", "12345678");
    env.set("LANG", "uz_UZ.UTF-8");
    fake->answer("setTdlibParameters", {{"@type", "ok"}});
    Peer::configureIfNeeded(*service);
    // The fake still reports that it waits for parameters, so the second call sends them again.
    // That gives two requests whose database keys can be compared.
    Peer::configureIfNeeded(*service);
    auto sent = fake->sent("setTdlibParameters");
    ASSERT_EQ(sent.size(), 2u);
    Json p = sent[0];
    const fs::path folder = home.path() / "state/tdlib/42";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(p["database_directory"], (folder / "database").string());
    EXPECT_EQ(p["files_directory"], (folder / "files").string());
    EXPECT_EQ(p["api_id"], 12345678);
    EXPECT_EQ(p["api_hash"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(p["device_model"], "Linux");
    // The language is the part of LANG before the underscore: "uz_UZ.UTF-8" becomes "uz".
    EXPECT_EQ(p["system_language_code"], "uz");
    EXPECT_EQ(p["use_test_dc"], false);
    EXPECT_FALSE(p["system_version"].get<std::string>().empty());
    EXPECT_FALSE(p["application_version"].get<std::string>().empty());
    EXPECT_EQ(p.size(), 16u);  // the fifteen entries and the tag
    auto key = decodeStrictBase64(p["database_encryption_key"].get<std::string>());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    // The key has to stay the same between calls, because a database sealed with one key cannot be
    // opened with another. It is kept in the keychain under the user's id, so it can be found
    // again by a later service.
    EXPECT_EQ(sent[1]["database_encryption_key"], p["database_encryption_key"]);
    EXPECT_EQ(KeychainStore::getPassword("Zorvy AI Telegram", "database-key:42", env),
              p["database_encryption_key"].get<std::string>());

    // Another account has its own folder and key.
    TelegramTDLibService other(77, env, clock);
    Peer::configureIfNeeded(other);
    sent = fake->sent("setTdlibParameters");
    // The fake records requests from both services, so the other account's request is the third in
    // the list.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["database_directory"], (home.path() / "state/tdlib/77/database").string());
    EXPECT_NE(sent[2]["database_encryption_key"], p["database_encryption_key"]);
}

TEST_F(TelegramRequestLoop, LanguageCodes) {
    fake->state("authorizationStateWaitTdlibParameters");
    fake->answer("setTdlibParameters", {{"@type", "ok"}});
    // Each row gives LC_ALL, LANG and the expected code. A non-empty LC_ALL wins, even when it is
    // "C" beside a German LANG, which gives "en". An empty LC_ALL counts as unset, so LANG decides
    // and gives "ru". "C", "POSIX" and no setting at all mean "en", and "fr_FR@euro" is cut to
    // "fr".
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>> cases = {
        {std::nullopt, std::nullopt, "en"}, {"C", "de_DE.UTF-8", "en"},     {"POSIX", std::nullopt, "en"},
        {"", "ru_RU.UTF-8", "ru"},          {"fr_FR@euro", "de_DE", "fr"}, {std::nullopt, "C.UTF-8", "en"},
    };
    for (const auto& [all, lang, code] : cases) {
        // An empty optional removes the variable, which is a different case from setting it to the
        // empty string.
        all ? env.set("LC_ALL", *all) : env.unset("LC_ALL");
        lang ? env.set("LANG", *lang) : env.unset("LANG");
        Peer::configureIfNeeded(*service);
        EXPECT_EQ(fake->sent("setTdlibParameters").back()["system_language_code"], code);
    }
}

TEST_F(TelegramRequestLoop, AWrongDatabaseKeyMovesTheDatabaseAsideAndStartsAgain) {
    fake->state("authorizationStateWaitTdlibParameters");
    // The two answers are used in turn: the first attempt is refused for its key and the retry is
    // accepted.
    fake->answer("setTdlibParameters", {{"@type", "error"}, {"code", 401}, {"message", "Wrong database encryption key"}});
    fake->answer("setTdlibParameters", {{"@type", "ok"}});
    const fs::path folder = home.path() / "state/tdlib/42";
    writeFile(folder / "database/db.sqlite", "sealed with a lost key");
    // The clock is fixed because the time becomes part of the name of the folder that is set
    // aside.
    env.setNow(std::chrono::system_clock::from_time_t(1767225600));  // 2026-01-01 00:00:00 UTC
    Peer::configureIfNeeded(*service);
    EXPECT_EQ(fake->sent("setTdlibParameters").size(), 2u);
    EXPECT_FALSE(fs::exists(folder / "database"));
    // The old database is renamed and not deleted, so its content is still there under the dated
    // name.
    EXPECT_EQ(readFile(folder / "database.unreadable-20260101T000000Z/db.sqlite"), "sealed with a lost key");

    // Any other refusal is the caller's error, and nothing is moved.
    fake->reset();
    fake->state("authorizationStateWaitTdlibParameters");
    fake->answer("setTdlibParameters", {{"@type", "error"}, {"code", 400}, {"message", "Valid api_id must be provided"}});
    // The first half moved the database folder away, so it is created anew to show that this
    // refusal leaves it in place.
    writeFile(folder / "database/db.sqlite", "kept");
    EXPECT_THROW(Peer::configureIfNeeded(*service), TelegramNativeError);
    EXPECT_EQ(readFile(folder / "database/db.sqlite"), "kept");
}

}  // namespace
}  // namespace zorvy::testing
