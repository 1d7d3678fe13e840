#include "update_support/UpdateTransfer.h"

#include "TestSupport.h"
#include "UpdateServerFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zorvy::update;
using zorvy::update::testing::UpdateServerFixture;

struct Transfer {
    UpdateTransferResult result;
    std::string body;  // what reached the sink
    int writes = 0;    // how often the sink was called
};

Transfer get(const UpdateServerFixture& server, const std::string& path, std::uint64_t limit) {
    UpdateClientSettings settings;
    settings.certificateAuthorityFile = server.caFile();
    UpdateTransferOptions options;
    options.limit = limit;
    Transfer t;
    t.result = updateGet(server.url(path), settings, options, [&](std::string_view bytes) {
        ++t.writes;
        t.body.append(bytes);
        return true;
    });
    return t;
}

// An answer that announces more than the limit is refused from its head: nothing of its body
// reaches the sink. The running count of the body would refuse it too, but only after the
// limit's worth of it had been taken; an answer without a length meets only that count.
TEST(UpdateTransfer, AnAnnouncedLengthOverTheLimitIsRefusedBeforeTheBodyWhereTheCountWouldRefuseItAfter) {
    zorvy::testing::TempDir tmp;
    UpdateServerFixture server(tmp.path());
    const std::uint64_t limit = 4096;
    server.answer("/over", {200, std::string(limit * 16, 'x')});
    server.answer("/exact", {200, std::string(limit, 'x')});
    UpdateServerFixture::Answer endless;
    endless.endless = true;
    server.answer("/endless", endless);

    const Transfer over = get(server, "/over", limit);
    EXPECT_EQ(over.result.status, 200);
    EXPECT_TRUE(over.result.exceeded);
    EXPECT_EQ(over.result.announcedLength, limit * 16);
    EXPECT_EQ(over.result.received, 0u);
    EXPECT_EQ(over.writes, 0);

    const Transfer exact = get(server, "/exact", limit);
    EXPECT_FALSE(exact.result.exceeded);
    EXPECT_EQ(exact.result.announcedLength, limit);
    EXPECT_EQ(exact.body.size(), limit);

    const Transfer counted = get(server, "/endless", limit);
    EXPECT_TRUE(counted.result.exceeded);
    EXPECT_EQ(counted.result.announcedLength, 0u);
    EXPECT_EQ(counted.result.received, limit + 1);
    EXPECT_LE(counted.body.size(), limit);
}

}  // namespace
