/*
 * Exercises a credential store that keeps encrypted values in one JSON file, mapping service to
 * account to Base64 box. The fixture points a fake environment at a temporary folder and a fixed
 * machine id, and the tests go through the store's static calls while also reading, damaging or
 * replacing the file directly. Boxes are built independently with OpenSSL, so the format is
 * checked from outside the store. Later tests cover flush order, failed saves, file modes, pipes
 * and links in place of files, and writers racing in threads and processes.
 */
#include "state/KeychainStore.h"

#include "common/DamagedFiles.h"
#include "common/FileSync.h"
#include "common/JSONText.h"
#include "common/Sha256.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The store, through the fake environment, and sealForMachine must both use this id, because the
// box key is derived from it. With two different ids the hand-made boxes would read as absent.
constexpr const char* kMachineId = "5d2f0c9a7b1e4e8f9a3c6b2d1e0f4a7c";

// Standard Base64 of `bytes`, and back (test-side, independent of the store).
std::string toBase64(const std::string& bytes) {
    // Every started group of 3 bytes becomes 4 characters: 28 bytes give 4 * ((28 + 2) / 3) = 40.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}
std::string fromBase64(const std::string& text) {
    std::string out(text.size(), '\0');
    // EVP_DecodeBlock counts padding as decoded zero bytes, so the result has to be shortened by
    // the number of trailing '=' signs. For a 28-byte box the text is 40 characters with two '=',
    // the call returns 30, and 30 - 2 = 28. The input must be well-formed Base64, since a failed
    // decode returns -1.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

// An AES-256-GCM box in the file's format, made with the documented key derivation.
std::string sealForMachine(const std::string& value, const std::string& machineId, const std::string& nonce) {
    const auto key = sha256(std::string("Zorvy AI credential file key 1") + machineId);
    std::string out = nonce;
    std::string cipher(value.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                      reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + len, &len);
    // The tag exists only after the final call. GCM does not pad, so the ciphertext is as long as
    // the value and the tag goes directly behind it, into the 16 extra bytes reserved above.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, cipher.data() + value.size());
    EVP_CIPHER_CTX_free(ctx);
    return toBase64(out + cipher);
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky, so results compare directly with values such as 0600.
    return st.st_mode & 07777;
}
// Tells whether the file was replaced, even when its content stayed the same. A replacement
// written beside the old file and renamed over it has another inode number, because both files
// exist at the same time.
ino_t inodeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_ino;
}

class KeychainStoreTest : public ::testing::Test {
protected:
    // Both the data folder and the home folder lie inside the temporary folder, so a test can
    // unset XDG_DATA_HOME and still stay away from the real user's files.
    KeychainStoreTest() {
        env.setHome(temp / "home");
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.setMachineId(std::string(kMachineId));
    }

    fs::path file() const { return KeychainStore::filePath(env); }
    // Parsed from disk on each call, so a test sees what was last written. Changing the returned
    // object has no effect until the test writes it back.
    Json stored() const { return JSONText::parseObject(readFile(file())); }
    std::string storedText(const std::string& service, const std::string& account) const {
        return stored()[service][account].get<std::string>();
    }
    void set(const std::string& s, const std::string& a, const std::string& v) {
        KeychainStore::setPassword(s, a, v, env);
    }
    std::optional<std::string> get(const std::string& s, const std::string& a) const {
        return KeychainStore::getPassword(s, a, env);
    }
    std::vector<fs::path> folderEntries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(KeychainStore::folderPath(env))) out.push_back(e.path().filename());
        // Directory iteration has no defined order, so the names are sorted to let tests compare
        // whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir temp;
    FakeEnvironment env;
};

TEST_F(KeychainStoreTest, FileLivesInTheDataHomeFolder) {
    EXPECT_EQ(file(), temp.path() / "data" / "Zorvy AI" / "credentials.dat");
    // Without XDG_DATA_HOME the path falls back to .local/share under the home folder.
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(file(), temp.path() / "home" / ".local" / "share" / "Zorvy AI" / "credentials.dat");
}

TEST_F(KeychainStoreTest, MissingFileReadsEmptyAndDeleteCreatesNothing) {
    EXPECT_EQ(get("Zorvy AI Server", "user:1:token"), std::nullopt);
    EXPECT_TRUE(KeychainStore::accounts("Zorvy AI Server", env).empty());
    KeychainStore::deletePassword("Zorvy AI Server", "user:1:token", env);
    // Neither the reads nor the delete may create the folder as a side effect when there is
    // nothing stored.
    EXPECT_FALSE(fs::exists(KeychainStore::folderPath(env)));
}

TEST_F(KeychainStoreTest, ValuesRoundTrip) {
    const std::vector<std::string> values = {
        "", "token-123", "with / slashes + and = signs \"quoted\" \\", "пароль 🔑 ünïcödé", std::string(10000, 'x'),
    };
    // All values are written before any is read back, so this also shows that a later set keeps
    // the earlier accounts.
    for (std::size_t i = 0; i < values.size(); ++i) set("svc", "account " + std::to_string(i), values[i]);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(get("svc", "account " + std::to_string(i)), values[i]) << "value " << i;
    // An empty value is a bare nonce and tag, not an absent one.
    EXPECT_EQ(fromBase64(storedText("svc", "account 0")).size(), 28u);
    // The parts are a 12-byte nonce, the 9 bytes of "token-123" and a 16-byte tag, 37 bytes in
    // all.
    EXPECT_EQ(fromBase64(storedText("svc", "account 1")).size(), 28u + 9u);
    // No value is stored in clear.
    EXPECT_EQ(readFile(file()).find("token-123"), std::string::npos);
}

TEST_F(KeychainStoreTest, SetReplacesAndEveryWriteUsesAFreshNonce) {
    set("svc", "a", "first");
    set("svc", "a", "second");
    EXPECT_EQ(get("svc", "a"), "second");

    set("svc", "a", "same");
    const std::string before = storedText("svc", "a");
    set("svc", "a", "same");
    // The key stays the same for one machine, so equal text for equal values would mean a repeated
    // nonce. GCM loses its protection when a nonce is used twice under one key.
    EXPECT_NE(storedText("svc", "a"), before);
    EXPECT_EQ(get("svc", "a"), "same");
}

TEST_F(KeychainStoreTest, NewFileReachesTheDiskBeforeItReplacesTheOldOneAndItsFolderAfter) {
    set("svc", "a", "first");
    const std::string before = readFile(file());
    std::vector<std::string> syncs;
    {
        // Each flush as "<kind> <name>, <whether credentials.dat already holds the new text>".
        fileSync::ScopedSyncObserver observer([&](const fileSync::SyncEvent& e) {
            // This local hides the fixture's file() method, which is why the path below is reached
            // through this->file().
            const bool file = e.kind == fileSync::SyncEvent::Kind::file;
            std::string name = e.path.filename().string();
            // The scratch file's suffix varies, so it is replaced by a star to allow an exact
            // comparison.
            if (name.rfind("credentials.dat.tmp-", 0) == 0) name = "credentials.dat.tmp-*";
            syncs.push_back((file ? "file " : "folder ") + name + (readFile(this->file()) == before ? ", old" : ", new"));
        });
        set("svc", "a", "second");
    }
    // The new content must be on disk before the rename, or a power loss could leave the final
    // name on an incomplete file. The folder flush has to come after the rename, because it is
    // what makes the rename itself durable.
    EXPECT_EQ(syncs, (std::vector<std::string>{"file credentials.dat.tmp-*, old", "folder Zorvy AI, new"}));
    EXPECT_EQ(get("svc", "a"), "second");
}

TEST_F(KeychainStoreTest, AccountsAndDelete) {
    set("svc", "b", "1");
    set("svc", "a", "2");
    set("other", "x", "3");
    // The accounts were set as b, then a, and come back sorted, without the account of the other
    // service.
    EXPECT_EQ(KeychainStore::accounts("svc", env), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(KeychainStore::accounts("absent", env).empty());

    KeychainStore::deletePassword("svc", "a", env);
    EXPECT_EQ(get("svc", "a"), std::nullopt);
    EXPECT_EQ(get("svc", "b"), "1");

    // An absent account of a present service still rewrites the file.
    const ino_t before = inodeOf(file());
    KeychainStore::deletePassword("svc", "nobody", env);
    EXPECT_NE(inodeOf(file()), before);

    // An absent service writes nothing.
    const ino_t unchanged = inodeOf(file());
    KeychainStore::deletePassword("absent", "a", env);
    EXPECT_EQ(inodeOf(file()), unchanged);

    // The last account takes its service with it.
    KeychainStore::deletePassword("svc", "b", env);
    // The service key itself must go, not stay behind as an empty object.
    EXPECT_FALSE(stored().contains("svc"));
    EXPECT_EQ(get("other", "x"), "3");
}

TEST_F(KeychainStoreTest, ReadsFilesWithEscapedSlashesAndAnyKeyOrder) {
    const std::string box1 = sealForMachine("tok/en+1", kMachineId, std::string(12, '\x01'));
    const std::string box2 = sealForMachine("second", kMachineId, std::string(12, '\x02'));
    std::string escaped1 = box1;
    // Puts a backslash before each slash, a form JSON allows. The step of 2 passes both the
    // backslash and the slash; a smaller step would find the same slash again and never end.
    for (std::size_t p = 0; (p = escaped1.find('/', p)) != std::string::npos; p += 2) escaped1.replace(p, 1, "\\/");
    // The keys are deliberately out of alphabetical order and one service is empty. Both are valid
    // and must not make the file count as undecodable.
    writeFile(file(), "{ \"zeta\": {\"b\": \"" + box2 + "\", \"a\": \"" + escaped1 + "\"},\n \"alpha\": {} }");
    EXPECT_EQ(get("zeta", "a"), "tok/en+1");
    EXPECT_EQ(get("zeta", "b"), "second");
    EXPECT_EQ(KeychainStore::accounts("zeta", env), (std::vector<std::string>{"a", "b"}));
}

TEST_F(KeychainStoreTest, FileSealedOnAnotherMachineOpensNowhere) {
    set("svc", "a", "secret-value");
    env.setMachineId(std::string("00000000000000000000000000000000"));
    // Another id derives another key, so the tag check fails and the value reads as absent instead
    // of raising an error.
    EXPECT_EQ(get("svc", "a"), std::nullopt);
    // Account names are stored in clear as JSON keys, so they can still be listed when no box
    // opens.
    EXPECT_EQ(KeychainStore::accounts("svc", env), std::vector<std::string>{"a"});
    // A missing id makes a read return nothing, whereas a set under the same condition throws, as
    // the next test shows.
    env.setMachineId(std::nullopt);
    EXPECT_EQ(get("svc", "a"), std::nullopt);
}

TEST_F(KeychainStoreTest, WithoutAMachineIdNothingIsStored) {
    env.setMachineId(std::nullopt);
    try {
        set("svc", "a", "hunter2-secret");
        FAIL() << "stored without a machine id";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainError::Kind::noMachineId);
        // The error text may end up in logs or on screen, so it must not carry the value that was
        // to be stored.
        EXPECT_EQ(std::string(e.what()).find("hunter2-secret"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(file()));
    // An empty id is refused like a missing one, as a key derived from it would be the same on
    // every machine without an id.
    env.setMachineId(std::string(""));
    EXPECT_THROW(set("svc", "a", "x"), KeychainError);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(KeychainStoreTest, DamagedBoxesReadAsAbsentWithoutDisturbingOthers) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& box)> damage;
    };
    // The offsets follow the box layout: byte 0 is in the nonce, byte 12 is the first ciphertext
    // byte and the last byte is in the tag. 27 bytes is one short of the smallest possible box, 12
    // + 16 = 28.
    const std::vector<Case> cases = {
        {"nonce byte altered", [](std::string b) { b[0] ^= 1; return b; }},
        {"ciphertext byte altered", [](std::string b) { b[12] ^= 0x80; return b; }},
        {"tag byte altered", [](std::string b) { b.back() ^= 1; return b; }},
        {"27 bytes", [](std::string b) { return b.substr(0, 27); }},
        {"empty", [](std::string) { return std::string(); }},
    };
    set("svc", "good", "still here");
    for (const auto& c : cases) {
        set("svc", "victim", "plain value");
        Json json = stored();
        // The damage is done to the decoded bytes and encoded again, so the Base64 stays valid and
        // the box itself is what fails.
        json["svc"]["victim"] = toBase64(c.damage(fromBase64(json["svc"]["victim"].get<std::string>())));
        writeFile(file(), JSONText::encode(json));
        EXPECT_EQ(get("svc", "victim"), std::nullopt) << c.name;
        EXPECT_EQ(get("svc", "good"), "still here") << c.name;
    }
    // These fail at the Base64 step: characters outside the alphabet, a line break inside the
    // text, a length that is not a multiple of 4, and padding at the front.
    for (const char* text : {"not base64!", "QUJD\nREVG", "QUJDRA=", "=QUJ"}) {
        Json json = stored();
        json["svc"]["victim"] = text;
        writeFile(file(), JSONText::encode(json));
        EXPECT_EQ(get("svc", "victim"), std::nullopt) << text;
        EXPECT_EQ(get("svc", "good"), "still here") << text;
    }
    // A box that opens to bytes that are not UTF-8.
    Json json = stored();
    // The box is sealed with the right key and opens correctly, so only the check of the opened
    // bytes can reject it.
    json["svc"]["victim"] = sealForMachine("\xff\xfe", kMachineId, std::string(12, '\x07'));
    writeFile(file(), JSONText::encode(json));
    EXPECT_EQ(get("svc", "victim"), std::nullopt);
    // A damaged entry is replaced by the next set of its account.
    set("svc", "victim", "repaired");
    EXPECT_EQ(get("svc", "victim"), "repaired");
}

// An undecodable file is set aside whole as soon as it is met, read or write, and the
// interface is told once where it went; nothing rewrites it.
TEST_F(KeychainStoreTest, UndecodableFileIsMovedAsideNotLostAndTold) {
    // The list covers text that is not JSON, an empty file, a wrong top-level type, a service that
    // is not an object, an account value that is not a string, and an object cut short. One wrong
    // entry type is enough to set the whole file aside.
    const std::vector<std::string> contents = {
        "not json at all", "", "[]", "{\"svc\": \"flat\"}", "{\"svc\": {\"a\": 5}}", "{\"svc\": {\"a\": \"x\"",
    };
    // Each kind of content is met first by a read, a listing and a write, which makes 6 * 3 = 18
    // runs. The write must move the file aside before saving and still succeed.
    const std::vector<std::function<void()>> firstMeetings = {
        [&] { EXPECT_EQ(get("svc", "a"), std::nullopt); },
        [&] { EXPECT_TRUE(KeychainStore::accounts("svc", env).empty()); },
        [&] { set("new", "entry", "value"); },
    };
    for (const auto& content : contents)
        for (std::size_t way = 0; way < firstMeetings.size(); ++way) {
            // Each run gets its own folder, so exactly one file set aside is expected and nothing
            // from an earlier run is counted. The notices are shared by the process, so they are
            // drained before the first meeting.
            TempDir dir;
            env.set("XDG_DATA_HOME", dir.path().string());
            writeFile(file(), content);
            (void)DamagedFiles::takeNotices();

            firstMeetings[way]();
            std::vector<fs::path> aside;
            for (const auto& name : folderEntries())
                if (name.string().rfind("credentials.dat.unreadable-", 0) == 0) aside.push_back(name);
            ASSERT_EQ(aside.size(), 1u) << content << " way " << way;
            const fs::path kept = KeychainStore::folderPath(env) / aside.front();
            EXPECT_EQ(readFile(kept), content);
            EXPECT_EQ(DamagedFiles::takeNotices(), (std::vector<DamagedFiles::Notice>{{file(), kept}})) << way;

            KeychainStore::deletePassword("svc", "a", env);
            set("new", "entry", "value");
            EXPECT_EQ(get("new", "entry"), "value");
            // Only the service "new" is present: nothing is salvaged from the damaged content into
            // the new file.
            EXPECT_EQ(stored().size(), 1u);
            EXPECT_EQ(readFile(kept), content);
            EXPECT_TRUE(DamagedFiles::takeNotices().empty()) << "told once";
        }
}

// A save whose folder can't be flushed after the new file took its place is reported, and
// the file that was there is put back: no power loss can take back a save the caller was
// told of. Scratch files of saves stopped before their rename are removed by the next save.
TEST_F(KeychainStoreTest, ASaveThatCannotBeMadeDurableIsReportedAndTakenBack) {
    set("svc", "a", "first");
    // Imitates the scratch file of an interrupted save. The name must match the store's own
    // pattern for the next save to remove it.
    writeFile(KeychainStore::folderPath(env) / "credentials.dat.tmp-AbC123", "{\"left\": {}}");
    const std::string before = readFile(file());
    {
        fileSync::ScopedSyncFailure failing([](const fileSync::SyncEvent& e) {
            // Only folder flushes fail, so the save gets past the file flush and the rename before
            // it meets the error. That is the point where the old file has to be put back.
            return e.kind == fileSync::SyncEvent::Kind::folder ? EIO : 0;
        });
        try {
            set("svc", "a", "second");
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::writeFailed);
        }
    }
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(get("svc", "a"), "first");
    // The leftover scratch file is gone, and the failed save has left neither a scratch file nor a
    // copy of the old file behind.
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"credentials.dat", "credentials.dat.lock"}));
    // A first save that can't be made durable leaves no file.
    TempDir fresh;
    env.set("XDG_DATA_HOME", fresh.path().string());
    {
        fileSync::ScopedSyncFailure failing([](const fileSync::SyncEvent& e) {
            return e.kind == fileSync::SyncEvent::Kind::folder ? ENOSPC : 0;
        });
        EXPECT_THROW(set("svc", "a", "first"), KeychainError);
    }
    // There was no earlier file to restore, so taking the save back means removing the new one.
    EXPECT_FALSE(fs::exists(file()));
}

// A credential file others could read is made private when it is read.
TEST_F(KeychainStoreTest, AFileOthersCanReadIsNarrowedWhenRead) {
    set("svc", "a", "v");
    ::chmod(file().c_str(), 0644);
    EXPECT_EQ(get("svc", "a"), "v");
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(KeychainStoreTest, UnreadableFileIsReportedAndNeverReplaced) {
    // A folder in place of the file cannot be read, also by root.
    fs::create_directories(file());
    // The entry inside makes the folder non-empty, so the test can also tell whether the store
    // emptied or swapped it.
    writeFile(file() / "keep", "x");
    const auto expectUnreadable = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::unreadableFile);
            EXPECT_EQ(std::string(e.what()).find("secret-value"), std::string::npos);
        }
    };
    expectUnreadable([&] { get("svc", "a"); });
    expectUnreadable([&] { KeychainStore::accounts("svc", env); });
    expectUnreadable([&] { set("svc", "a", "secret-value"); });
    // An unreadable file differs from an undecodable one: its content is unknown, so it is neither
    // moved aside nor overwritten, and all four operations report it.
    expectUnreadable([&] { KeychainStore::deletePassword("svc", "a", env); });
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(readFile(file() / "keep"), "x");
}

TEST_F(KeychainStoreTest, APipeOrALinkInPlaceOfTheFileIsRefusedAtOnce) {
    fs::create_directories(KeychainStore::folderPath(env));
    TempDir outside;
    // The link's target holds a valid empty store, so a refusal can only come from the link and
    // not from the content.
    writeFile(outside.path() / "other.dat", "{}");
    const auto expectUnreadable = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::unreadableFile);
        }
    };
    for (bool pipe : {true, false}) {
        fs::remove(file());
        if (pipe)
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        else
            fs::create_symlink(outside.path() / "other.dat", file());
        // A plain open of a pipe for reading waits until a writer appears. The operations run on
        // another thread so that a store that blocks shows up as a failure instead of hanging the
        // test.
        auto run = std::async(std::launch::async, [&] {
            expectUnreadable([&] { get("svc", "a"); });
            expectUnreadable([&] { set("svc", "a", "v"); });
            expectUnreadable([&] { KeychainStore::accounts("svc", env); });
        });
        if (run.wait_for(zorvy::testing::kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "the store waited on the pipe";
            // Give each waiting open a writer that closes at once, so the test can end.
            while (run.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                // With O_NONBLOCK this open fails at once while no reader is there, so the loop
                // tries again. When it succeeds it releases the waiting reader, and the close
                // gives that reader end of file.
                const int fd = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        run.get();
        EXPECT_EQ(readFile(outside.path() / "other.dat"), "{}");
    }
}

TEST_F(KeychainStoreTest, ALinkInPlaceOfTheLockFileIsNeverFollowed) {
    set("svc", "a", "before");
    const fs::path lock = KeychainStore::folderPath(env) / "credentials.dat.lock";
    TempDir outside;
    // The target is never created, so the link dangles. An open that follows it with O_CREAT would
    // create the target, and the loop checks for exactly that.
    const fs::path target = outside.path() / "planted.lock";
    fs::remove(lock);
    fs::create_symlink(target, lock);
    for (const bool remove : {false, true}) {
        try {
            if (remove)
                KeychainStore::deletePassword("svc", "a", env);
            else
                set("svc", "a", "after");
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainError::Kind::writeFailed);
        }
        // symlink_status looks at the path itself, so even a link placed there would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "a file was created at the link's target";
        EXPECT_TRUE(fs::is_symlink(lock));
    }
    // Reading still works with the link in place of the lock file; only the two writes are
    // refused.
    EXPECT_EQ(get("svc", "a"), "before");
}

TEST_F(KeychainStoreTest, MissingDataHomeFoldersArePrivateUnderAnOpenUmask) {
    TempDir fresh;
    env.set("XDG_DATA_HOME", (fresh.path() / "a" / "b").string());
    // With a umask of 0 nothing is masked out, so private modes can only come from the store. The
    // umask belongs to the whole process and is put back before the checks.
    const mode_t previous = ::umask(0);
    set("svc", "a", "v");
    ::umask(previous);
    for (const fs::path& folder : {fresh.path() / "a", fresh.path() / "a" / "b", KeychainStore::folderPath(env)})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(KeychainStoreTest, ModesAreTightenedAndNoTemporaryFilesRemain) {
    // Starts from a folder and a file that already exist with wider modes, so the save has to
    // narrow them and not merely create them correctly.
    fs::create_directories(KeychainStore::folderPath(env));
    ::chmod(KeychainStore::folderPath(env).c_str(), 0755);
    writeFile(file(), "{}");
    ::chmod(file().c_str(), 0644);

    set("svc", "a", "v");
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(modeOf(KeychainStore::folderPath(env)), 0700u);
    EXPECT_EQ(modeOf(KeychainStore::folderPath(env) / "credentials.dat.lock"), 0600u);
    EXPECT_EQ(folderEntries(), (std::vector<fs::path>{"credentials.dat", "credentials.dat.lock"}));

    TempDir fresh;
    env.set("XDG_DATA_HOME", (fresh.path() / "a" / "b").string());
    set("svc", "a", "v");
    EXPECT_EQ(modeOf(KeychainStore::folderPath(env)), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
}

// All entries share one file, so each set must read, change and replace it as one step. If two
// threads overlapped, one would write back a state without the other's entry and the count would
// fall below 4 * 10 = 40.
TEST_F(KeychainStoreTest, ConcurrentThreadsKeepEveryEntry) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) set("svc", "t" + std::to_string(t) + "-" + std::to_string(i), "v");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(KeychainStore::accounts("svc", env).size(), 40u);
}

TEST_F(KeychainStoreTest, ConcurrentProcessesKeepEveryEntry) {
    constexpr int kWrites = 25;
    set("svc", "seed", "v");  // the folder and lock file exist before the race
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child counts its failures and reports them only through its exit status. It leaves by
    // _exit, so no destructors run and the rest of the test program is not executed a second time.
    if (child == 0) {
        int failures = 0;
        for (int i = 0; i < kWrites; ++i) {
            try {
                set("svc", "child-" + std::to_string(i), "c");
            } catch (...) {
                ++failures;
            }
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    for (int i = 0; i < kWrites; ++i) set("svc", "parent-" + std::to_string(i), "p");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 25 entries from each process and the seed make 51. Fewer would mean that one process
    // overwrote an update of the other, which a lock held only within a process cannot prevent.
    EXPECT_EQ(KeychainStore::accounts("svc", env).size(), static_cast<std::size_t>(2 * kWrites + 1));
    EXPECT_EQ(get("svc", "child-7"), "c");
    EXPECT_EQ(get("svc", "parent-7"), "p");
}

}  // namespace
}  // namespace zorvy
