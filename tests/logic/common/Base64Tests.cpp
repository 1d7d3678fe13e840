/*
 * Checks Base64 in both directions against fixed pairs and by round trips. Decoding gives no value
 * for text that differs from the padded standard form, so callers can tell bad input from empty
 * data.
 */
#include "common/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zorvy {
namespace {

TEST(StrictBase64, DecodesOnlyCanonicalPaddedText) {
    EXPECT_EQ(decodeStrictBase64(""), std::string());
    EXPECT_EQ(decodeStrictBase64("Zm9v"), "foo");
    EXPECT_EQ(decodeStrictBase64("Zm8="), "fo");
    EXPECT_EQ(decodeStrictBase64("Zg=="), "f");
    // These bytes split into the six-bit values 62, 63, 62, 63, which covers the two symbols where
    // the URL-safe alphabet differs.
    EXPECT_EQ(decodeStrictBase64("+/+/"), std::string("\xfb\xff\xbf"));
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Zg==Zg==", "Z===", "Zm=v", "-_-_", "Zm9v===="})
        EXPECT_FALSE(decodeStrictBase64(bad)) << bad;
    // Lengths 0 to 3 cover each padding case; 64 bytes leave one over and end in two padding
    // signs.
    for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"), std::string(64, '\xff')})
        EXPECT_EQ(decodeStrictBase64(encodeBase64(bytes)), bytes);
}

TEST(StrictBase64, EncodesTheStandardPaddedForm) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(encodeBase64(bytes), text) << text;
}

}  // namespace
}  // namespace zorvy
