#include "common/JSONText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zorvy;

TEST(JSONText, ParseObjectIsLenient) {
    EXPECT_EQ(JSONText::parseObject(R"({"a":1})")["a"], 1);
    for (const char* text : {"[1,2]", "not json", "", "3", "{\"a\":"}) EXPECT_TRUE(JSONText::parseObject(text).empty()) << text;
}

TEST(JSONText, ParseArrayNeedsObjectsOnly) {
    EXPECT_EQ(JSONText::parseArray(R"([{"a":1},{"b":2}])").size(), 2u);
    for (const char* text : {R"([{"a":1},3])", R"({"a":1})", "", "[[]]"}) EXPECT_TRUE(JSONText::parseArray(text).empty()) << text;
    EXPECT_TRUE(JSONText::parseArray("[]").empty());
}

TEST(JSONText, EncodeSortsKeysAndNeverFails) {
    EXPECT_EQ(JSONText::encode(Json{{"b", 1}, {"a", Json{{"d", true}, {"c", nullptr}}}}), R"({"a":{"c":null,"d":true},"b":1})");
    EXPECT_EQ(JSONText::encode(Json("plain")), "{}");
    EXPECT_EQ(JSONText::encode(Json(3)), "{}");
    EXPECT_EQ(JSONText::encode(Json::array({1, std::numeric_limits<double>::quiet_NaN()})), "[]");
    EXPECT_EQ(JSONText::encode(Json{{"x", std::numeric_limits<double>::infinity()}}), "{}");
    // Invalid UTF-8 is replaced, not thrown.
    EXPECT_EQ(JSONText::encode(Json{{"s", std::string("a\xFF")}}), "{\"s\":\"a\xEF\xBF\xBD\"}");
}

TEST(JSONText, TypedReads) {
    Json o = JSONText::parseObject(R"({"s":"x","i":5,"d":1.5,"b":false,"big":18446744073709551615})");
    EXPECT_EQ(JSONText::string(o, "s"), "x");
    EXPECT_FALSE(JSONText::string(o, "i"));
    EXPECT_EQ(JSONText::integer(o, "i"), 5);
    EXPECT_FALSE(JSONText::integer(o, "big"));
    EXPECT_EQ(JSONText::number(o, "d"), 1.5);
    EXPECT_EQ(JSONText::boolean(o, "b"), false);
    EXPECT_FALSE(JSONText::string(Json::array(), "s"));
}
