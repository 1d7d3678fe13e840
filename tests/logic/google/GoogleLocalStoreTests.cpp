/*
 * Checks the file that keeps the OAuth client and the users' tokens: where it lies, its exact
 * bytes, its permissions, and what happens when it is missing or cannot be decoded. Each test
 * works in its own temporary home through GoogleLocalStore's static functions, then looks at the
 * file itself or reads it back. Two rules run through the tests: reading a bad file gives nothing
 * instead of failing, and writing refuses to replace a file that it could not read.
 */
#include "google/GoogleLocalStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace zorvy {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;
namespace fs = std::filesystem;

// Returns the permission bits without the file type. A path that cannot be examined gives 0, which
// matches none of the modes expected here.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The default moment ends in a quarter of a second, which a binary fraction holds exactly, so a
// token can be compared for equality after a round trip. The slash in the refresh token exercises
// the escaping in the file.
GoogleOAuthToken sampleToken(const std::string& access, std::int64_t unixSeconds = 1'800'000'000,
                             std::int64_t nanoseconds = 250'000'000) {
    GoogleOAuthToken token;
    token.accessToken = access;
    token.refreshToken = "refresh/" + access;
    token.tokenType = "Bearer";
    token.scopes = {"openid", "https://www.googleapis.com/auth/drive"};
    token.expiresAt = std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds) +
                                                            std::chrono::nanoseconds(nanoseconds));
    return token;
}

class GoogleStateFile : public ::testing::Test {
protected:
    GoogleStateFile() {
        env.setHome(temp.path());
        env.set("XDG_DATA_HOME", (temp.path() / "data").string());
    }
    // The default place under XDG_DATA_HOME. Tests that write bad content go straight to this
    // path.
    fs::path file() const { return temp.path() / "data" / "Zorvy AI" / "Private" / "google-oauth.json"; }
    TempDir temp;
    FakeEnvironment env;
};

TEST_F(GoogleStateFile, FreshSystemReadsNothingAndCreatesNothing) {
    EXPECT_FALSE(GoogleLocalStore::token(1, env));
    EXPECT_FALSE(GoogleLocalStore::clientCredentials(env));
    // Not even the data folder may appear: reading has no side effect.
    EXPECT_FALSE(fs::exists(temp.path() / "data"));
}

TEST_F(GoogleStateFile, DeleteOnAMissingFileWritesThePrivateDefaultState) {
    // Removing a token that does not exist still writes the file. Later tests use this call as the
    // smallest possible write.
    GoogleLocalStore::deleteToken(3, env);
    EXPECT_EQ(readFile(file()), R"({"clientID":"","clientSecret":"","tokens":{},"version":1})");
    // Owner-only access matters because the file holds the client secret and refresh tokens.
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
    EXPECT_EQ(modeOf(file().parent_path().parent_path()), 0700u);  // created missing: 0700 as well
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(GoogleStateFile, EncodingIsSortedCompactWithEscapedSlashesAndTheReferenceEpoch) {
    GoogleLocalStore::setClientCredentials("id.apps.googleusercontent.com", "sec", "http://127.0.0.1:8765/cb", env);
    GoogleLocalStore::saveToken(sampleToken("a"), 12, env);
    const std::string bytes = readFile(file());
    // The expiry counts from 2001-01-01 UTC, which is 978,307,200 in Unix time: 1,800,000,000.25 -
    // 978,307,200 = 821,692,800.25. The text is compared whole, so a change of key order, spacing
    // or slash escaping shows up here.
    EXPECT_EQ(bytes,
              R"({"clientID":"id.apps.googleusercontent.com","clientSecret":"sec","redirectURI":"http:\/\/127.0.0.1:8765\/cb",)"
              R"("tokens":{"12":{"access_token":"a","expires_at":821692800.25,"refresh_token":"refresh\/a",)"
              R"("scopes":["openid","https:\/\/www.googleapis.com\/auth\/drive"],"token_type":"Bearer"}},"version":1})");
    EXPECT_EQ(GoogleLocalStore::token(12, env), sampleToken("a"));
}

TEST_F(GoogleStateFile, TokensOfSeveralUsersIncludingNegativeIds) {
    GoogleLocalStore::saveToken(sampleToken("two"), 2, env);
    GoogleLocalStore::saveToken(sampleToken("ten"), 10, env);
    GoogleLocalStore::saveToken(sampleToken("minus"), -4, env);
    GoogleLocalStore::deleteToken(2, env);
    // Decodes the bytes on disk directly, so the keys can be seen as they are stored: user ids as
    // decimal text, with a minus sign where needed. Three saves and one delete leave two.
    const auto state = GoogleLocalStore::decodeState(readFile(file()));
    ASSERT_EQ(state.tokens.size(), 2u);
    EXPECT_EQ(state.tokens.count("10"), 1u);
    EXPECT_EQ(state.tokens.count("-4"), 1u);
    EXPECT_FALSE(GoogleLocalStore::token(2, env));
    EXPECT_EQ(GoogleLocalStore::token(10, env)->accessToken, "ten");
}

TEST_F(GoogleStateFile, ClientCredentialChangesAndTheirTokens) {
    // The tokens belong to the pair of client id and secret. The steps below change one thing at a
    // time to show which change drops them.
    GoogleLocalStore::setClientCredentials("a.apps.googleusercontent.com", "one", "http://localhost:1", env);
    GoogleLocalStore::saveToken(sampleToken("t"), 1, env);
    // Same client, new redirect URI: tokens stay.
    GoogleLocalStore::setClientCredentials("a.apps.googleusercontent.com", "one", "http://localhost:2", env);
    EXPECT_TRUE(GoogleLocalStore::token(1, env));
    EXPECT_EQ(GoogleLocalStore::clientCredentials(env)->redirectURI, "http://localhost:2");
    // No redirect URI: the key leaves the file.
    GoogleLocalStore::setClientCredentials("a.apps.googleusercontent.com", "one", std::nullopt, env);
    // The key must be absent, not present with null or an empty text.
    EXPECT_EQ(readFile(file()).find("redirectURI"), std::string::npos);
    EXPECT_TRUE(GoogleLocalStore::token(1, env));
    // Another secret: every token goes.
    GoogleLocalStore::setClientCredentials("a.apps.googleusercontent.com", "two", std::nullopt, env);
    EXPECT_FALSE(GoogleLocalStore::token(1, env));
}

// The store writes these values without complaint but does not hand them out: a client needs a
// secret and an id of the right form. Each row overwrites the one before.
TEST_F(GoogleStateFile, UnusableStoredClientsAreNotOffered) {
    for (const auto& [id, secret] : std::vector<std::pair<std::string, std::string>>{
             {"a.apps.googleusercontent.com", ""}, {"a.example.com", "s"}, {"", "s"}}) {
        GoogleLocalStore::setClientCredentials(id, secret, std::nullopt, env);
        EXPECT_FALSE(GoogleLocalStore::clientCredentials(env)) << id << " / " << secret;
    }
}

TEST_F(GoogleStateFile, UnknownVersionAndKeysReadAndTheVersionIsKept) {
    // A null redirect URI reads as none, and the unknown key does not stop the file from being
    // read.
    writeFile(file(), R"({"version":7,"clientID":"","clientSecret":"","tokens":{},"extra":true,"redirectURI":null})");
    GoogleLocalStore::saveToken(sampleToken("x"), 1, env);
    const std::string bytes = readFile(file());
    // The version found in the file is written back, not reset to 1, while the unknown key is lost
    // on the first save.
    EXPECT_NE(bytes.find(R"("version":7)"), std::string::npos);
    EXPECT_EQ(bytes.find("extra"), std::string::npos);
    EXPECT_EQ(bytes.find("redirectURI"), std::string::npos);
}

TEST_F(GoogleStateFile, UndecodableFilesAreReadAsEmptyAndNeverWritten) {
    // A complete token; the last two rows of the list spoil one field of it each.
    const std::string token =
        R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","scopes":[],"expires_at":1})";
    // The rows cover text that is not JSON, a top level that is not an object, each of the four
    // required keys missing in turn, values of the wrong type, and tokens that are incomplete or
    // hold a wrong type. The last two swap the number in expires_at for the text "1" and the empty
    // scopes for [3].
    const std::vector<std::string> files = {
        "not json",
        "[]",
        R"({"version":1,"clientID":"","clientSecret":""})",
        R"({"clientID":"","clientSecret":"","tokens":{}})",
        R"({"version":1,"clientSecret":"","tokens":{}})",
        R"({"version":1,"clientID":"","tokens":{}})",
        R"({"version":"1","clientID":"","clientSecret":"","tokens":{}})",
        R"({"version":1,"clientID":"","clientSecret":"","tokens":[]})",
        R"({"version":1,"clientID":"","clientSecret":"","tokens":{},"redirectURI":5})",
        R"({"version":1,"clientID":"","clientSecret":"","tokens":{"1":{"access_token":"a"}}})",
        R"({"version":1,"clientID":"","clientSecret":"","tokens":{"1":)" +
            std::string(token).replace(token.find("1}"), 1, "\"1\"") + "}}",
        R"({"version":1,"clientID":"","clientSecret":"","tokens":{"1":)" +
            std::string(token).replace(token.find("[]"), 2, "[3]") + "}}",
    };
    // Readers report nothing, yet each writer throws and leaves the bytes as they were. Were a
    // writer to start from an empty state instead, one save would wipe content that might still be
    // recovered.
    for (const auto& bytes : files) {
        SCOPED_TRACE(bytes);
        writeFile(file(), bytes);
        EXPECT_FALSE(GoogleLocalStore::token(1, env));
        EXPECT_FALSE(GoogleLocalStore::clientCredentials(env));
        EXPECT_THROW(GoogleLocalStore::saveToken(sampleToken("x"), 1, env), GoogleStateFileError);
        EXPECT_THROW(GoogleLocalStore::deleteToken(1, env), GoogleStateFileError);
        EXPECT_THROW(GoogleLocalStore::setClientCredentials("a.apps.googleusercontent.com", "s", std::nullopt, env),
                     GoogleStateFileError);
        EXPECT_EQ(readFile(file()), bytes);
    }
    // The well-formed token of the same shape reads.
    writeFile(file(), R"({"version":1,"clientID":"","clientSecret":"","tokens":{"1":)" + token + "}}");
    EXPECT_TRUE(GoogleLocalStore::token(1, env));
}

TEST_F(GoogleStateFile, UnreadableFileFailsWritesAndReadsAsEmpty) {
    fs::create_directories(file());  // a folder where the file belongs cannot be read as one
    EXPECT_FALSE(GoogleLocalStore::token(1, env));
    EXPECT_FALSE(GoogleLocalStore::clientCredentials(env));
    // A read failure must not pass for a missing file, as the write would then go ahead.
    EXPECT_THROW(GoogleLocalStore::saveToken(sampleToken("y"), 1, env), GoogleStateFileError);
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(GoogleStateFile, TheVariableNamesTheFileAndItsExistingFolderKeepsItsMode) {
    // Blanks only: ignored.
    env.set("ZORVY_GOOGLE_STATE_FILE", " \t\n");
    EXPECT_EQ(GoogleLocalStore::fileURL(env), file());

    const fs::path shared = temp.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0755));
    // The "sub" folder does not exist, so the path has to be cleaned up as text:
    // "shared/sub/../state.json" becomes "shared/state.json".
    env.set("ZORVY_GOOGLE_STATE_FILE", (shared / "sub" / ".." / "state.json").string());
    EXPECT_EQ(GoogleLocalStore::fileURL(env), shared / "state.json");
    GoogleLocalStore::deleteToken(1, env);
    // A folder the user chose may be shared with other files, so its mode stays at 0755. The state
    // file in it is still made 0600.
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(shared / "state.json"), 0600u);

    // A relative path is taken against the current directory; its missing folder is made 0700.
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back right after the write
    // and before the checks on the new folders.
    fs::current_path(temp.path());
    env.set("ZORVY_GOOGLE_STATE_FILE", "rel/dir/g.json");
    EXPECT_EQ(GoogleLocalStore::fileURL(env), temp.path() / "rel" / "dir" / "g.json");
    GoogleLocalStore::deleteToken(1, env);
    fs::current_path(before);
    EXPECT_EQ(modeOf(temp.path() / "rel"), 0700u);
    EXPECT_EQ(modeOf(temp.path() / "rel" / "dir"), 0700u);
}

// Unlike a folder named through the variable, the default one belongs to the program, and an
// existing mode of 0755 is tightened to 0700.
TEST_F(GoogleStateFile, TheDefaultPrivateFolderIsNarrowed) {
    fs::create_directories(file().parent_path());
    fs::permissions(file().parent_path(), fs::perms(0755));
    GoogleLocalStore::deleteToken(1, env);
    EXPECT_EQ(modeOf(file().parent_path()), 0700u);
}

TEST_F(GoogleStateFile, ConcurrentSavesForDifferentUsersKeepEveryEntry) {
    // Each save reads the whole file, changes one entry and writes it all back. If two saves
    // overlapped, the later write would drop the other's user, so all eight entries survive only
    // when the whole cycle is serialised.
    std::vector<std::thread> threads;
    for (int user = 0; user < 8; ++user)
        threads.emplace_back([&, user] {
            // `user` is captured by value because the loop variable changes while the threads run.
            for (int i = 0; i < 3; ++i) GoogleLocalStore::saveToken(sampleToken(std::to_string(i)), user, env);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(GoogleLocalStore::decodeState(readFile(file())).tokens.size(), 8u);
}

TEST_F(GoogleStateFile, ExpiryReadsBackExactly) {
    // Covers the Unix epoch, the file's own epoch (stored as 0), a moment with nanoseconds, a far
    // future one, and one before 1970: -5 s plus 999,999,999 ns is -4.000000001 s.
    const std::vector<std::pair<std::int64_t, std::int64_t>> moments = {
        {0, 0}, {978'307'200, 0}, {1'800'000'000, 123'456'789}, {4'102'444'800, 500'000'000}, {-5, 999'999'999}};
    for (const auto& [seconds, nanoseconds] : moments) {
        const auto token = sampleToken("e", seconds, nanoseconds);
        GoogleLocalStore::saveToken(token, 1, env);
        const auto difference = GoogleLocalStore::token(1, env)->expiresAt - token.expiresAt;
        // The allowance covers rounding. Around the largest value here, 3,124,137,600 seconds
        // after 2001, neighbouring doubles lie about half a microsecond apart.
        EXPECT_LE(std::chrono::abs(difference), std::chrono::microseconds(1)) << seconds;
    }
}

}  // namespace
}  // namespace zorvy
