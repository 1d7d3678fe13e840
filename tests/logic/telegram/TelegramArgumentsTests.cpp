/*
 * Table-driven checks of how loosely typed JSON arguments become the values and JSON objects used
 * for Telegram requests, and of how a file is picked out of a Telegram answer. Most tests hold a
 * vector of rows with an input beside its expected result and loop over them, passing the dumped
 * input or a label to the assertion so that a failure names its row. Readers of a single value
 * take a pointer, where nullptr stands for an absent key; the others take the whole arguments
 * object and choose among its keys. No state is shared but one constant for the absent value.
 */
#include "telegram/TelegramArguments.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace A = TelegramArguments;

// The value under "v" of a one-key object, or a missing value for `missing`.
struct Value {
    Json holder;
    bool missing = false;
    // The pointer leads into this object, so the Value must outlive its use; the tables keep their
    // rows alive through the loop. A JSON null yields a real pointer, which keeps "present but
    // null" apart from "absent".
    const Json* get() const { return missing ? nullptr : &holder; }
};
Value of(Json v) { return {std::move(v), false}; }
// The holder is JSON null, so dumping it is harmless and prints "null".
const Value kMissing{nullptr, true};

TEST(TelegramArgumentReaders, ScalarTable) {
    struct Case {
        Value v;
        std::string text;
        // An empty optional means the value can't be read as an integer, which differs from
        // reading 0.
        std::optional<std::int64_t> integer;
        double number;
        std::optional<std::int64_t> date;
    };
    // Text is trimmed before parsing, so "  42\n" reads as 42 in all columns. Integer strings must
    // be whole and fit 64 bits: "12.5", "1e3" and twenty nines give no integer yet still have a
    // number, while INT64_MIN just fits. JSON numbers are cut toward zero instead, 12.9 to 12 and
    // -3.7 to -3. A date is either an integer taken as Unix seconds or a full timestamp with a
    // zone: 12:00 at +02:00 is 10:00 UTC, hence the same 1709287200 as the Z row. Fractions of a
    // second, bare dates and February 30 are refused.
    const std::vector<Case> cases = {
        {kMissing, "", std::nullopt, 0, std::nullopt},
        {of(nullptr), "", std::nullopt, 0, std::nullopt},
        {of("  42\n"), "42", 42, 42, 42},
        {of("+7"), "+7", 7, 7, 7},
        {of("-0"), "-0", 0, -0.0, 0},
        {of("12.5"), "12.5", std::nullopt, 12.5, std::nullopt},
        {of("1 2"), "1 2", std::nullopt, 0, std::nullopt},
        {of("99999999999999999999"), "99999999999999999999", std::nullopt, 1e20, std::nullopt},
        {of("-9223372036854775808"), "-9223372036854775808", INT64_MIN, -9.223372036854775808e18, INT64_MIN},
        {of("1e3"), "1e3", std::nullopt, 1000, std::nullopt},
        {of("3x"), "3x", std::nullopt, 0, std::nullopt},
        {of(12.9), "12.9", 12, 12.9, 12},
        {of(-3.7), "-3.7", -3, -3.7, -3},
        {of(true), "1", 1, 1, 1},
        {of(false), "0", 0, 0, 0},
        {of(Json::array({1})), "[1]", std::nullopt, 0, std::nullopt},
        {of("2024-03-01T10:00:00Z"), "2024-03-01T10:00:00Z", std::nullopt, 0, 1709287200},
        {of("2024-03-01T12:00:00+02:00"), "2024-03-01T12:00:00+02:00", std::nullopt, 0, 1709287200},
        {of("2024-03-01T10:00:00.5Z"), "2024-03-01T10:00:00.5Z", std::nullopt, 0, std::nullopt},
        {of("2024-03-01"), "2024-03-01", std::nullopt, 0, std::nullopt},
        {of("2024-02-30T10:00:00Z"), "2024-02-30T10:00:00Z", std::nullopt, 0, std::nullopt},
        {of("tomorrow"), "tomorrow", std::nullopt, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.v.missing ? "missing" : c.v.holder.dump();
        EXPECT_EQ(A::string(c.v.get()), c.text) << label;
        EXPECT_EQ(A::integer(c.v.get()), c.integer) << label;
        // Unlike the optional reader, this one folds absent and unreadable input into 0, so a
        // caller can't tell them from a real 0.
        EXPECT_EQ(A::int64(c.v.get()), c.integer.value_or(0)) << label;
        EXPECT_DOUBLE_EQ(A::number(c.v.get()), c.number) << label;
        EXPECT_EQ(A::unixDate(c.v.get()), c.date) << label;
    }
}

TEST(TelegramArgumentReaders, FlagTable) {
    struct Case {
        Value v;
        // Two columns show whether the default was used: they differ exactly where the input
        // decides nothing.
        bool whenDefaultFalse, whenDefaultTrue;
    };
    // Known words count whatever their case or surrounding blanks, and numbers count by being
    // nonzero. Absent, null, empty, unknown words such as "maybe" and objects leave the caller's
    // default in force.
    const std::vector<Case> cases = {
        {kMissing, false, true},      {of(""), false, true},       {of("Yes"), true, true},
        {of("ON"), true, true},       {of(" true "), true, true},  {of("1"), true, true},
        {of("0"), false, false},      {of("Off"), false, false},   {of("no"), false, false},
        {of("maybe"), false, true},   {of(2), true, true},         {of(0.0), false, false},
        {of(true), true, true},       {of(false), false, false},   {of(nullptr), false, true},
        {of(Json::object()), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(A::boolean(c.v.get(), false), c.whenDefaultFalse) << c.v.holder.dump();
        EXPECT_EQ(A::boolean(c.v.get(), true), c.whenDefaultTrue) << c.v.holder.dump();
    }
}

TEST(TelegramArgumentReaders, ListsIdsPathsAndUsernames) {
    const Json mixed = Json::array({1, "2", "x", 3.9, true, nullptr});
    // Elements are converted one by one and unreadable ones become 0 rather than being dropped, so
    // positions and length match the input: "x" and null give 0, 3.9 gives 3, true gives 1.
    EXPECT_EQ(A::int64Array(&mixed), (std::vector<std::int64_t>{1, 2, 0, 3, 1, 0}));
    EXPECT_EQ(A::stringArray(&mixed), (std::vector<std::string>{"1", "2", "x", "3.9", "1", ""}));
    // A lone scalar is not wrapped into a one-element list; it reads as empty, like an absent
    // list.
    const Json single = 5;
    EXPECT_TRUE(A::int64Array(&single).empty());
    EXPECT_TRUE(A::stringArray(nullptr).empty());

    struct IdCase {
        Json arguments;
        std::vector<std::int64_t> ids;
    };
    // A non-empty "message_ids" array wins. An empty array, or a plain string such as "4", falls
    // back to "message_id", and with neither key the result is a single 0, not an empty list.
    for (const IdCase& c : std::vector<IdCase>{
             {{{"message_ids", Json::array()}, {"message_id", 7}}, {7}},
             {Json::object(), {0}},
             {{{"message_ids", {4, "5"}}, {"message_id", 7}}, {4, 5}},
             {{{"message_ids", "4"}, {"message_id", "8"}}, {8}},
         })
        EXPECT_EQ(A::messageIDs(c.arguments), c.ids) << c.arguments.dump();

    struct PathCase {
        Json arguments;
        std::vector<std::string> paths;
    };
    // Here an empty "paths" array is an answer in itself and hides "path", unlike the message ids
    // above; a "paths" that is no array is passed over. An empty "path" likewise stops the search
    // before "file". A leading "~" becomes the home directory, while the one ending "/y~" stays,
    // and empty entries inside an array are kept.
    for (const PathCase& c : std::vector<PathCase>{
             {{{"paths", "/a"}, {"path", "/b"}}, {"/b"}},
             {{{"paths", Json::array()}, {"path", "/b"}}, {}},
             {{{"paths", {"~/x", "", "/y~"}}}, {"/home/u/x", "", "/y~"}},
             {{{"files", {"/f"}}, {"file", "/g"}}, {"/f"}},
             {{{"path", ""}, {"file", "/g"}}, {}},
             {{{"file", " ~ "}}, {"/home/u"}},
             {Json::object(), {}},
         })
        EXPECT_EQ(A::filePaths(c.arguments, "/home/u"), c.paths) << c.arguments.dump();

    // Every "@" at either end is stripped, but one in the middle stays. The first key present
    // decides even when it is null, so "recipient" isn't consulted in the second check.
    EXPECT_EQ(A::username({{"username", "@@alex@"}, {"user", "bob"}}), "alex");
    EXPECT_EQ(A::username({{"user", nullptr}, {"recipient", "bob"}}), "");
    EXPECT_EQ(A::username({{"recipient", "a@b"}}), "a@b");
}

TEST(TelegramArgumentReaders, SearchFilterTable) {
    struct Case {
        Json arguments;
        std::string photoDefault, emptyDefault;
    };
    // Matching ignores case and accepts synonyms such as "links" or "music". "media_type" hides
    // "filter" as soon as it is present, even when empty, so the "video" row ends in the default.
    // "Images" gives the photo filter in both columns because it is recognised, not because of the
    // default.
    const std::vector<Case> cases = {
        {{{"media_type", "Voice_Note"}}, "searchMessagesFilterVoiceNote", "searchMessagesFilterVoiceNote"},
        {{{"media_type", "sticker"}}, "searchMessagesFilterPhoto", "searchMessagesFilterEmpty"},
        {{{"filter", "links"}}, "searchMessagesFilterUrl", "searchMessagesFilterUrl"},
        {{{"media_type", ""}, {"filter", "video"}}, "searchMessagesFilterPhoto", "searchMessagesFilterEmpty"},
        {{{"filter", "GIF"}}, "searchMessagesFilterAnimation", "searchMessagesFilterAnimation"},
        {{{"filter", "files"}}, "searchMessagesFilterDocument", "searchMessagesFilterDocument"},
        {{{"filter", "music"}}, "searchMessagesFilterAudio", "searchMessagesFilterAudio"},
        {{{"filter", "Images"}}, "searchMessagesFilterPhoto", "searchMessagesFilterPhoto"},
        {Json::object(), "searchMessagesFilterPhoto", "searchMessagesFilterEmpty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(A::searchFilter(c.arguments, true), Json({{"@type", c.photoDefault}})) << c.arguments.dump();
        EXPECT_EQ(A::searchFilter(c.arguments, false), Json({{"@type", c.emptyDefault}})) << c.arguments.dump();
    }
}

TEST(TelegramArgumentReaders, BuiltObjects) {
    const Json rights = A::administratorRights({{"can_promote_members", false}});
    EXPECT_EQ(rights.size(), 16u);
    EXPECT_EQ(rights["@type"], "chatAdministratorRights");
    // Rights left out of the arguments are granted, except is_anonymous, which starts false. The
    // loop covers all fifteen flags, so a new flag with another default fails here.
    for (auto it = rights.begin(); it != rights.end(); ++it) {
        if (it.key() == "@type") continue;
        EXPECT_EQ(it.value(), it.key() != "can_promote_members" && it.key() != "is_anonymous") << it.key();
    }

    // "can_send_media" governs the six media permissions together and beats a single one: photos
    // end up false although asked for as true. Permissions not mentioned stay true.
    const Json permissions = A::chatPermissions({{"can_send_media", "no"}, {"can_send_photos", true}});
    EXPECT_EQ(permissions.size(), 15u);
    for (const char* media : {"can_send_audios", "can_send_documents", "can_send_photos", "can_send_videos",
                              "can_send_video_notes", "can_send_voice_notes"})
        EXPECT_EQ(permissions[media], false) << media;
    EXPECT_EQ(permissions["can_send_basic_messages"], true);
    EXPECT_EQ(A::chatPermissions({{"can_manage_topics", false}})["can_create_topics"], false);

    // The presence of "game_short_name" selects the game payload, even with null, which becomes an
    // empty name; "data" is then ignored.
    EXPECT_EQ(A::callbackPayload({{"game_short_name", nullptr}, {"data", "x"}}),
              Json({{"@type", "callbackQueryPayloadGame"}, {"game_short_name", ""}}));
    EXPECT_EQ(A::callbackPayload({{"data", "a b=="}}), Json({{"@type", "callbackQueryPayloadData"}, {"data", "a b=="}}));

    // "include" feeds included_chat_ids with its strings turned into numbers, and lists not given
    // come out as empty arrays rather than being left out.
    const Json folder = A::chatFolder({{"include", {1, "-100"}}, {"include_bots", "yes"}});
    EXPECT_EQ(folder.size(), 16u);
    EXPECT_EQ(folder["title"], A::formatted("Folder"));
    EXPECT_EQ(folder["color_id"], -1);
    EXPECT_EQ(folder["icon"], Json({{"@type", "chatFolderIcon"}, {"name", ""}}));
    EXPECT_EQ(folder["included_chat_ids"], Json({1, -100}));
    EXPECT_EQ(folder["pinned_chat_ids"], Json::array());
    EXPECT_EQ(folder["include_bots"], true);
    EXPECT_EQ(folder["exclude_read"], false);
    // An explicit empty title is kept; "Folder" replaces an absent one.
    const Json titled = A::chatFolder({{"title", ""}, {"color_id", "3"}});
    EXPECT_EQ(titled["title"]["text"], "");
    EXPECT_EQ(titled["color_id"], 3);
}

TEST(TelegramArgumentReaders, FirstFileIsTheContentsOwnFile) {
    auto file = [](int id) { return Json{{"@type", "file"}, {"id", id}}; };
    auto message = [](Json content) { return Json{{"@type", "message"}, {"content", std::move(content)}}; };
    struct Case {
        std::string label;
        Json value;
        std::optional<int> id;
    };
    // Ids are unique across the rows, so a wrong id tells which file was taken. The video and
    // audio rows put the thumbnail first, both as written and in key order, so a plain walk would
    // return 3 or 14 instead of 4 or 15. Several contents carry no "@type", so the choice can't
    // depend on it. Unfamiliar shapes fall back to a search through nested arrays and objects.
    const std::vector<Case> cases = {
        {"photo: the largest size",
         message({{"@type", "messagePhoto"},
                  {"photo", {{"sizes", {{{"type", "s"}, {"photo", file(1)}}, {{"type", "y"}, {"photo", file(2)}}}}}}}),
         2},
        {"video before its thumbnail",
         message({{"@type", "messageVideo"}, {"video", {{"thumbnail", {{"file", file(3)}}}, {"video", file(4)}}}}), 4},
        {"document", message({{"document", {{"document", file(5)}, {"thumbnail", {{"file", file(6)}}}}}}), 5},
        {"voice note", message({{"voice_note", {{"voice", file(7)}}}}), 7},
        {"video note", message({{"video_note", {{"video", file(8)}, {"thumbnail", {{"file", file(9)}}}}}}), 8},
        {"animation", message({{"animation", {{"animation", file(10)}, {"thumbnail", {{"file", file(11)}}}}}}), 10},
        {"sticker", message({{"sticker", {{"sticker", file(12)}, {"thumbnail", {{"file", file(13)}}}}}}), 12},
        {"audio", message({{"audio", {{"album_cover_thumbnail", {{"file", file(14)}}}, {"audio", file(15)}}}}), 15},
        {"bare content", Json{{"document", {{"document", file(16)}}}}, 16},
        {"answer holding a message", Json{{"message", message({{"audio", {{"audio", file(17)}}}})}}, 17},
        {"other shapes: the search", Json::array({1, Json{{"x", file(18)}}}), 18},
        {"a file without id is no file", Json{{"a", {{"@type", "file"}}}}, std::nullopt},
        {"nothing", Json("file"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = A::firstTelegramFile(c.value);
        // Stops the test on a mismatch, which also guarantees that c.id holds a value when it is
        // dereferenced below.
        ASSERT_EQ(found.has_value(), c.id.has_value()) << c.label;
        if (found) {
            EXPECT_EQ((*found)["id"], *c.id) << c.label;
        }
    }
}

}  // namespace
}  // namespace zorvy
