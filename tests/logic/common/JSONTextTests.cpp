/*
 * Checks lenient JSON parsing, the splitting of an array into the texts of its objects, encoding,
 * and typed reads of fields. The parsers and the encoder answer bad input with an empty value, not
 * an exception. Splitting is held to the same result as parsing the whole array, by hand-picked
 * texts and by many generated ones.
 */
#include "common/JSONArrayPieces.h"
#include "common/JSONText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zorvy;

TEST(JSONText, ParseObjectIsLenient) {
    EXPECT_EQ(JSONText::parseObject(R"({"a":1})")["a"], 1);
    // Broken text and valid JSON of another kind both give an empty object, so a caller cannot
    // tell them from "{}".
    for (const char* text : {"[1,2]", "not json", "", "3", "{\"a\":"}) EXPECT_TRUE(JSONText::parseObject(text).empty()) << text;
}

TEST(JSONText, ParseArrayNeedsObjectsOnly) {
    EXPECT_EQ(JSONText::parseArray(R"([{"a":1},{"b":2}])").size(), 2u);
    // One element that is not an object empties the whole result; the valid {"a":1} beside the 3
    // is not kept.
    for (const char* text : {R"([{"a":1},3])", R"({"a":1})", "", "[[]]"}) EXPECT_TRUE(JSONText::parseArray(text).empty()) << text;
    EXPECT_TRUE(JSONText::parseArray("[]").empty());
}

namespace {

// What parseArray would give, read from the array's pieces one by one.
std::vector<Json> parsedPieces(std::string_view text) {
    const auto pieces = JSONText::objectTextsOfArray(text);
    if (!pieces) return {};
    std::vector<Json> out;
    for (const auto piece : *pieces) {
        auto value = JSONText::parse(piece);
        // One bad piece discards the pieces already parsed, to match parseArray. A piece can be
        // cut out by its braces and still not be valid JSON.
        if (!value || !value->is_object()) return {};
        out.push_back(std::move(*value));
    }
    return out;
}

}  // namespace

TEST(JSONText, ArrayPiecesParseAsTheWholeArray) {
    // The brackets and the escaped quote inside the string must not count as structure, and the
    // whitespace around the pieces is left out of them.
    const auto pieces = JSONText::objectTextsOfArray(" [ {\"a\":\"}]\\\"{\"} ,\n{\"b\":[{}]}]\r\n");
    ASSERT_TRUE(pieces);
    EXPECT_EQ(*pieces, (std::vector<std::string_view>{"{\"a\":\"}]\\\"{\"}", "{\"b\":[{}]}"}));
    // An empty array gives an empty list, which is distinct from the missing value given for
    // malformed text.
    EXPECT_EQ(JSONText::objectTextsOfArray("[]"), std::vector<std::string_view>{});
    for (const char* text : {"", "[", "[{}", "[{},]", "[,{}]", "[{} {}]", "[{}]x", "[3]", "{}", "[[]]", "[\"{}\"]", "[{\"a\":\"}]"})
        EXPECT_FALSE(JSONText::objectTextsOfArray(text)) << text;
    EXPECT_EQ(parsedPieces("\xEF\xBB\xBF [{}]"), JSONText::parseArray("\xEF\xBB\xBF [{}]"));

    // Texts made of JSON's pieces at random: the pieces, parsed, give what the whole gives.
    const std::vector<std::string> parts{"[", "]", "{", "}", ",", ":", " ", "\n", "\"a\"", "\"}\"", "\"\\\"\"",
                                         "\"\\\\\"", "1", "null", "[]", "{}", "\"", "\\", "x", "\xEF\xBB\xBF"};
    // The fixed seed produces the same texts in each run, so a failure can be repeated.
    std::uint32_t seed = 84;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    int arrays = 0;
    for (int round = 0; round < 20000; ++round) {
        // Odd rounds open an object and two rounds in three close one, since purely random parts
        // would seldom form an array of objects. Round 1 with the single part "1" gives [{"k":1}].
        std::string text = round % 2 ? "[{\"k\":" : "[";
        for (std::uint32_t count = next() % 12; count > 0; --count) text += parts[next() % parts.size()];
        if (round % 3) text += "}]";
        const auto whole = JSONText::parseArray(text);
        EXPECT_EQ(parsedPieces(text), whole) << text;
        arrays += whole.empty() ? 0 : 1;
    }
    EXPECT_GT(arrays, 100);  // enough texts were arrays of objects to compare
}

TEST(JSONText, EncodeSortsKeysAndNeverFails) {
    EXPECT_EQ(JSONText::encode(Json{{"b", 1}, {"a", Json{{"d", true}, {"c", nullptr}}}}), R"({"a":{"c":null,"d":true},"b":1})");
    // Only objects and arrays are encoded; a bare string or number gives "{}".
    EXPECT_EQ(JSONText::encode(Json("plain")), "{}");
    EXPECT_EQ(JSONText::encode(Json(3)), "{}");
    // JSON has no NaN or infinity, so one such number replaces the whole value with an empty one
    // of its kind: the 1 is lost as well.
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
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer, so nothing is
    // returned instead of a wrapped number.
    EXPECT_FALSE(JSONText::integer(o, "big"));
    EXPECT_EQ(JSONText::number(o, "d"), 1.5);
    // A stored false is a value, distinct from the empty result for a missing key.
    EXPECT_EQ(JSONText::boolean(o, "b"), false);
    EXPECT_FALSE(JSONText::string(Json::array(), "s"));
}
