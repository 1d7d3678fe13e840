#include "ModelTestSupport.h"
#include "model/ModelDownload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace zorvy::testing;

TEST(ModelDownloadTrust, Rule) {
    const std::string host = "models.zorvy.ai";
    struct Case {
        std::optional<std::string> url;
        bool trusted;
    } cases[] = {
        {"https://models.zorvy.ai/models/", true},
        {"HTTPS://MODELS.ZORVY.AI/models/", true},
        {"https://models.zorvy.ai:443/x?y#z", true},
        {"https://models.zorvy.ai:8443/models/", false},
        {"http://models.zorvy.ai/models/", false},
        {"https://xmodels.zorvy.ai/", false},
        {"https://models.zorvy.ai.example.com/", false},
        {"https://user@models.zorvy.ai/", false},
        {"https://user:pass@models.zorvy.ai/", false},
        {"https://models.zorvy.ai@example.com/", false},
        {"models.zorvy.ai/models/", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelDownload::isTrusted(c.url, host), c.trusted) << c.url.value_or("<none>");
}

class ModelDownloadServer : public ::testing::Test {
protected:
    TempDir dir;
    TestCertificates certs{dir.path()};
    TestModelServer server{certs};
    TestSigner signer;
    ModelServerSettings settings = [this] {
        auto s = testSettings(signer);
        server.configure(s, certs);
        return s;
    }();
    fs::path folder = [this] {
        fs::create_directories(dir / "staging");
        return dir / "staging";
    }();

    ModelDownload::DownloadedFile get(const std::string& path, std::int64_t maxBytes = 1 << 20,
                                      std::vector<std::int64_t>* reports = nullptr,
                                      const ModelCancellation* cancel = nullptr) {
        return ModelDownload::downloadFile(
            TestModelServer::url(path), folder, maxBytes, settings,
            [reports](std::int64_t w) {
                if (reports) reports->push_back(w);
            },
            cancel);
    }
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(ModelDownloadServer, SavesTheBodyInsideTheGivenFolder) {
    std::string body(300'000, 'b');
    server.answer("/f", {200, body, {}});
    std::vector<std::int64_t> reports;
    auto result = get("/f", 1 << 20, &reports);
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.response.url, TestModelServer::url("/f"));
    EXPECT_EQ(result.file.parent_path(), folder);
    EXPECT_THAT(result.file.filename().string(), ::testing::MatchesRegex("Zorvy-Model-Download-[0-9A-F-]{36}\\.tmp"));
    EXPECT_EQ(readFile(result.file), body);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 300'000);
}

TEST_F(ModelDownloadServer, FollowsTrustedRedirectsAndRefusesOthers) {
    server.answer("/final", {200, "payload", {}});
    server.redirect("/hop1", TestModelServer::url("/hop2"), 301);
    server.redirect("/hop2", "/final", 307);  // relative, resolved against the trusted host
    auto followed = get("/hop1");
    EXPECT_EQ(followed.response.statusCode, 200);
    EXPECT_EQ(followed.response.url, TestModelServer::url("/final"));
    EXPECT_EQ(readFile(followed.file), "payload");

    for (const std::string& target : {std::string("http://") + kModelHost + "/final",
                                      std::string("https://") + kOtherHost + "/final",
                                      std::string("https://") + kModelHost + ":8443/final"}) {
        server.answer("/away", ScriptedResponse{302, "redirect body", {{"Location", target}}});
        auto refused = get("/away");
        EXPECT_EQ(refused.response.statusCode, 302) << target;
        EXPECT_EQ(refused.response.url, TestModelServer::url("/away"));
        EXPECT_EQ(readFile(refused.file), "redirect body");
    }
    // The refused hops were never requested (all test hosts and ports reach this server).
    auto requests = server.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "/final"), 1);
}

TEST_F(ModelDownloadServer, ErrorStatusIsReturnedNotThrown) {
    auto missing = get("/missing");
    EXPECT_EQ(missing.response.statusCode, 404);
    EXPECT_EQ(readFile(missing.file), "not found");
}

TEST_F(ModelDownloadServer, StopsAsSoonAsTheBodyExceedsTheLimit) {
    server.answer("/big", {200, std::string(2'000'000, 'x'), {}});
    std::vector<std::int64_t> reports;
    EXPECT_THROW(get("/big", 1000, &reports), ModelTransferTooLarge);
    for (auto w : reports) EXPECT_LE(w, 1000);
    EXPECT_EQ(filesInFolder(), 0u);
    // An error page larger than the limit is still an answer.
    server.answer("/gone", {410, std::string(5000, 'e'), {}});
    EXPECT_EQ(get("/gone", 1000).response.statusCode, 410);
}

TEST_F(ModelDownloadServer, CancellationBeforeAndDuringTheTransfer) {
    server.answer("/big", {200, std::string(3'000'000, 'x'), {}});
    ModelCancellation early;
    early.cancel();
    EXPECT_THROW(get("/big", 1 << 30, nullptr, &early), ModelTransferCancelled);
    EXPECT_TRUE(server.requests().empty());

    ModelCancellation during;
    std::vector<std::int64_t> reports;
    try {
        ModelDownload::downloadFile(
            TestModelServer::url("/big"), folder, 1 << 30, settings,
            [&](std::int64_t w) {
                reports.push_back(w);
                during.cancel();
            },
            &during);
        ADD_FAILURE() << "not cancelled";
    } catch (const ModelTransferCancelled& e) {
        EXPECT_STREQ(e.what(), "cancelled");
    }
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(ModelDownloadServer, TransportFailuresThrowAndLeaveNoFile) {
    server.answer("/f", {200, "x", {}});
    ModelServerSettings untrustedCA = settings;
    untrustedCA.certificateAuthorityFile.reset();
    EXPECT_THROW(ModelDownload::downloadFile(TestModelServer::url("/f"), folder, 10, untrustedCA, nullptr, nullptr),
                 ModelTransferError);
    EXPECT_EQ(filesInFolder(), 0u);

    server.redirect("/loop", TestModelServer::url("/loop"));
    EXPECT_THROW(get("/loop"), ModelTransferError);
    EXPECT_EQ(filesInFolder(), 0u);

    EXPECT_THROW(ModelDownload::downloadFile(TestModelServer::url("/f"), dir / "no-such-folder", 10, settings, nullptr,
                                             nullptr),
                 std::system_error);
}

namespace {
// A loopback port nothing listens on (bound once by the system, then closed).
int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 9;
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}
}  // namespace

TEST_F(ModelDownloadServer, AServerThatCannotBeReachedIsSaidInWordsAndLeavesNoFile) {
    ModelServerSettings closed = settings;
    closed.connectTo.clear();
    const std::string port = std::to_string(closedLoopbackPort());
    for (const char* at : {":443", ":8443"}) closed.connectTo.push_back(std::string(kModelHost) + at + ":127.0.0.1:" + port);
    for (const bool toFile : {true, false}) {
        try {
            if (toFile) ModelDownload::downloadFile(TestModelServer::url("/f"), folder, 10, closed, nullptr, nullptr);
            else ModelDownload::fetchData(TestModelServer::url("/f"), 10, closed, nullptr);
            ADD_FAILURE() << "the transfer succeeded";
        } catch (const ModelServerUnreachable& error) {
            EXPECT_STREQ(error.what(), ModelServerUnreachable::kMessage);
            EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr(kModelHost)));
        }
    }
    EXPECT_EQ(filesInFolder(), 0u);
}

TEST_F(ModelDownloadServer, FetchesIntoMemory) {
    server.answer("/models/", {200, "{}", {}});
    auto fetched = ModelDownload::fetchData(TestModelServer::url("/models/"), 10, settings, nullptr);
    EXPECT_EQ(fetched.body, "{}");
    EXPECT_EQ(fetched.response.statusCode, 200);
    server.answer("/models/", {200, std::string(11, ' '), {}});
    EXPECT_THROW(ModelDownload::fetchData(TestModelServer::url("/models/"), 10, settings, nullptr), ModelTransferTooLarge);
}

TEST(ModelDownloadHash, ReadsInFixedChunks) {
    TempDir dir;
    for (std::size_t size : {std::size_t(0), ModelDownload::kHashChunkBytes, ModelDownload::kHashChunkBytes + 1}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
        writeFile(dir / "f", bytes);
        EXPECT_EQ(ModelDownload::sha256Hex(dir / "f"), SHA256Hex::hash(bytes)) << size;
    }
    EXPECT_EQ(ModelDownload::sha256Hex(dir / "f").size(), 64u);
    EXPECT_THROW(ModelDownload::sha256Hex(dir / "missing"), std::system_error);
}

}  // namespace
}  // namespace zorvy
