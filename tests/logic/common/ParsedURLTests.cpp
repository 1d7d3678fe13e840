/*
 * Checks that an absolute URL is split into its parts, with an absent port or user reported as
 * nullopt, and that text without a scheme, with a space or with an embedded NUL is refused.
 */
#include "common/ParsedURL.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvy {
namespace {

TEST(ParsedURL, ReadsThePartsThatAreChecked) {
    const auto url = ParsedURL::parse("https://ann:pw@models.example:8443/a/b.gguf?x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "models.example");
    EXPECT_EQ(url->user, "ann");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->port, 8443);

    const auto plain = ParsedURL::parse("https://models.example/a");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, "https://models.example/a");
    EXPECT_EQ(plain->port, std::nullopt);  // only an explicit port is reported
    EXPECT_EQ(plain->user, std::nullopt);

    EXPECT_EQ(ParsedURL::parse("zorvy-model://thing/x")->scheme, "zorvy-model");  // any scheme
}

TEST(ParsedURL, RefusesWhatIsNotAnAbsoluteURL) {
    for (const std::string& text : {std::string(""), std::string("models.example/a"), std::string("/a/b"),
                                   std::string("https://models.example\0.evil/a", 30), std::string("https://a b/")})
        EXPECT_FALSE(ParsedURL::parse(text)) << text;
}

}  // namespace
}  // namespace zorvy
