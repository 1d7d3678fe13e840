/*
 * Turns loosely typed JSON arguments into plain C++ values and TDLib-shaped objects. The lookup
 * helpers return pointers into the caller's JSON, or null, and those pointers hold only while that
 * JSON lives unchanged. The scalar readers accept null, so a lookup and a conversion can be nested
 * without a check in between. The array readers and object builders are made from these two
 * layers, so a missing or unusable argument ends as a default and not as an error. A separate path
 * looks through a message for its file object.
 */
#include "telegram/TelegramArguments.h"

#include "common/CivilDays.h"
#include "common/Text.h"
#include "telegram/TDJsonValues.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace zorvy::TelegramArguments {

namespace {

// The null test comes first, so a caller may dereference the pointer once this returns true.
bool isNumber(const Json* v) { return v && (v->is_number() || v->is_boolean()); }

// Booleans are taken out before tdInteger sees the value; an empty result from tdInteger is passed
// on to the caller.
std::optional<std::int64_t> numberValue(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return tdInteger(v);
}

std::string numberText(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A whole float prints without a fraction, so 5.0 gives "5", while 2.5 falls through to
        // the JSON text. The finite and size tests must precede the cast, because converting a
        // double outside the 64-bit range is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<std::int64_t>(d));
    }
    return v.dump();
}

// The locale object is created on first use and kept for the life of the process. It fixes the
// decimal separator as a point, whatever locale the process has set.
locale_t cLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Gives 0 to 99, or -1 when either character is missing or not a digit, so callers detect bad text
// with a plain range test. The length test runs first and guards both index reads.
int twoDigits(std::string_view s, std::size_t at) {
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return -1;
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// "YYYY-MM-DDTHH:MM:SS" followed by "Z", "+HH:MM", "-HH:MM", "+HHMM" or "-HHMM".
std::optional<std::int64_t> internetDateTime(std::string_view s) {
    // Nineteen characters of date and time plus at least one of zone make the minimum of 20. This
    // test also makes the fixed indexes below valid and leaves the zone non-empty.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const int y1 = twoDigits(s, 0), y2 = twoDigits(s, 2), mo = twoDigits(s, 5), d = twoDigits(s, 8);
    const int h = twoDigits(s, 11), mi = twoDigits(s, 14), sec = twoDigits(s, 17);
    // The month must be known to be 1 to 12 before it indexes monthDays. Second 60 is accepted as
    // a leap second and counts as the first second of the next minute. The upper limit of the day
    // waits until the month length is known.
    if (y1 < 0 || y2 < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 60)
        return std::nullopt;
    const int year = y1 * 100 + y2;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gains a day only in leap years: 2024 and 2000 allow the 29th, 1900 and 2023 do not.
    if (d > monthDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
    std::string_view zone = s.substr(19);
    int offset = 0;
    if (zone == "Z") {
        offset = 0;
    } else if ((zone.size() == 6 && zone[3] == ':') || zone.size() == 5) {
        if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
        // The minutes start at index 4 in "+05:30" and at index 3 in "+0530". A five-character
        // zone such as "+05:3" fails here, because the colon at index 3 is not a digit.
        const int zh = twoDigits(zone, 1), zm = twoDigits(zone, zone.size() == 6 ? 4 : 3);
        if (zh < 0 || zh > 23 || zm < 0 || zm > 59) return std::nullopt;
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800, and "-05:30" gives -19800.
        offset = (zh * 3600 + zm * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The offset is subtracted because a zone east of UTC reads later than UTC. For
    // 1970-01-01T02:00:00+02:00 the sum is 0 + 7200 - 7200 = 0.
    return civil::daysFromCivil(year, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 +
           sec - offset;
}

// Null or a non-object gives null, so nested calls stop at the first missing link without separate
// checks.
const Json* at(const Json* object, const char* key) {
    if (!object || !object->is_object()) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// The "id" only has to be present; its type and value are not looked at.
bool isFile(const Json* v) {
    return v && v->is_object() && JSONText::string(*v, "@type") == "file" && v->contains("id");
}

// The own file of one message content object.
std::optional<Json> contentFile(const Json* content) {
    if (!content || !content->is_object()) return std::nullopt;
    // Each pair is the key in the content and the key of the file inside it, which can differ: a
    // voice note keeps its file under "voice". The first pair that leads to a file wins.
    static const std::pair<const char*, const char*> owners[] = {
        {"document", "document"}, {"video", "video"},         {"audio", "audio"},   {"voice_note", "voice"},
        {"video_note", "video"},  {"animation", "animation"}, {"sticker", "sticker"},
    };
    for (const auto& [holder, field] : owners)
        if (const Json* f = at(at(content, holder), field); isFile(f)) return *f;
    // Takes the last entry of "sizes" without comparing dimensions, so the result depends on the
    // order of the array. If that entry holds no file, earlier sizes are not tried.
    if (const Json* sizes = at(at(content, "photo"), "sizes"); sizes && sizes->is_array() && !sizes->empty())
        if (const Json* f = at(&sizes->back(), "photo"); isFile(f)) return *f;
    return std::nullopt;
}

// Tests a node before its children, so an outer file wins over one nested in it, and the first
// match in iteration order ends the search. The result is a copy, independent of the searched
// JSON.
std::optional<Json> searchFile(const Json& v, int depth) {
    // The root has depth 0, so levels 0 to 256 are examined and anything deeper counts as holding
    // no file. This bounds the recursion on deeply nested input.
    if (depth > 256) return std::nullopt;
    if (isFile(&v)) return v;
    if (v.is_object() || v.is_array()) {
        for (const Json& child : v)
            if (auto found = searchFile(child, depth + 1)) return found;
    }
    return std::nullopt;
}

// Each triple is the output field, the argument it reads and the fallback. Output and argument
// names are separate so that one argument can drive several fields. Every listed field is written,
// even when its argument is absent.
Json flagsFrom(const Json& arguments, const char* type,
               std::initializer_list<std::tuple<const char*, const char*, bool>> fields) {
    Json out = {{"@type", type}};
    for (const auto& [field, argument, fallback] : fields) out[field] = boolean(value(arguments, argument), fallback);
    return out;
}

}  // namespace

std::optional<std::int64_t> decimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Only one sign was removed, so "--5" fails here, as do inner or outer spaces; callers that
    // want trimming do it first.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars accepts a leading minus but no plus, so the sign is rebuilt: "+42" is parsed
    // as "42" and "-42" stays as it is. Parsing the minus with the digits also lets the lowest
    // 64-bit value through, which has no positive counterpart.
    const std::string value = (negative ? "-" : "") + std::string(digits);
    std::int64_t result = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), result);
    // A number beyond 64 bits, such as 9223372036854775808, is reported as a range error and gives
    // nothing instead of a clipped value.
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return result;
}

// A key that holds JSON null still gives a non-null pointer, so presence and usefulness are
// separate questions for the caller.
const Json* value(const Json& arguments, const std::string& key) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

// The order of the keys is their priority. With {"username": null, "user": "ann"} and those two
// keys, the null is returned and "ann" is never reached.
const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const Json* v = value(arguments, key)) return v;
    return nullptr;
}

std::string string(const Json* v) {
    if (!v || v->is_null()) return {};
    if (v->is_string()) return text::trimWhitespaceAndNewlines(v->get_ref<const std::string&>());
    if (isNumber(v)) return numberText(*v);
    return text::trimWhitespaceAndNewlines(JSONText::dump(*v));
}

// Text is trimmed by string() before parsing, so " 42 " gives 42, while "4.5" and empty text give
// nothing.
std::optional<std::int64_t> integer(const Json* v) {
    if (isNumber(v)) return numberValue(*v);
    if (!v || !v->is_string()) return std::nullopt;
    return decimalInteger(string(v));
}

// A result of 0 can mean a real zero or an unreadable value; use integer() where the difference
// matters.
std::int64_t int64(const Json* v) { return integer(v).value_or(0); }

double number(const Json* v) {
    if (v && v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v && v->is_number()) return v->get<double>();
    const std::string text = string(v);
    // A null pointer gives empty text, so the first test returns before the pointer is
    // dereferenced. Arrays and objects have text but are not strings, and give 0.
    if (text.empty() || !v->is_string()) return 0;
    char* end = nullptr;
    const double d = ::strtod_l(text.c_str(), &end, cLocale());
    // The whole text must be consumed: "1.5" gives 1.5, but "12abc" gives 0 and not 12.
    if (end == text.c_str() || *end != '\0') return 0;
    return d;
}

bool boolean(const Json* v, bool fallback) {
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    // Numbers and text follow different rules: the number 2 is true, while the text "2" is not in
    // the word lists and gives the fallback.
    if (v->is_number()) return v->get<double>() != 0;
    if (!v->is_string()) return fallback;
    const std::string word = text::lowercased(string(v));
    if (word == "true" || word == "yes" || word == "1" || word == "on") return true;
    if (word == "false" || word == "no" || word == "0" || word == "off") return false;
    return fallback;
}

std::optional<std::int64_t> unixDate(const Json* v) {
    if (isNumber(v)) return numberValue(*v);
    if (!v || !v->is_string()) return std::nullopt;
    const std::string text = string(v);
    // Integer text is tried before the date format, so "60" and "1970-01-01T00:01:00Z" both give
    // 60.
    if (auto seconds = decimalInteger(text)) return seconds;
    return internetDateTime(text);
}

std::vector<std::string> stringArray(const Json* v) {
    std::vector<std::string> out;
    if (v && v->is_array())
        for (const Json& e : *v) out.push_back(string(&e));
    return out;
}

// An unreadable element becomes 0 and is not dropped, so positions still match the input: ["5",
// "x", 7] gives 5, 0, 7.
std::vector<std::int64_t> int64Array(const Json* v) {
    std::vector<std::int64_t> out;
    if (v && v->is_array())
        for (const Json& e : *v) out.push_back(int64(&e));
    return out;
}

// The result has at least one element. With neither argument usable it is a single 0, so a
// non-empty list does not prove that an id was given.
std::vector<std::int64_t> messageIDs(const Json& arguments) {
    auto ids = int64Array(value(arguments, "message_ids"));
    if (!ids.empty()) return ids;
    return {int64(value(arguments, "message_id"))};
}

std::vector<std::string> filePaths(const Json& arguments, const std::string& home) {
    auto expanded = [&](std::string path) {
        if (!path.empty() && path.front() == '~') path = home + path.substr(1);
        return path;
    };
    for (const char* key : {"paths", "files"}) {
        const Json* list = value(arguments, key);
        // A value that is not an array is skipped and the next key is tried. An array ends the
        // search even when empty, so "path" and "file" are then not read.
        if (!list || !list->is_array()) continue;
        std::vector<std::string> out;
        for (const Json& e : *list) out.push_back(expanded(string(&e)));
        return out;
    }
    const std::string single = string(firstPresent(arguments, {"path", "file"}));
    if (single.empty()) return {};
    return {expanded(single)};
}

std::string username(const Json& arguments) {
    std::string name = string(firstPresent(arguments, {"username", "user", "recipient"}));
    const auto first = name.find_first_not_of('@');
    // This covers both an empty name and one made only of "@". Otherwise "@@ann@" has first = 2
    // and last = 4, and the three characters between them are kept.
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of('@');
    return name.substr(first, last - first + 1);
}

Json formatted(const std::string& text) {
    return {{"@type", "formattedText"}, {"text", text}, {"entities", Json::array()}};
}

// The word must equal a table entry after trimming and lowercasing, so " Photos " selects the
// photo filter. An unknown "media_type" goes straight to the default; "filter" is read only when
// "media_type" is absent.
Json searchFilter(const Json& arguments, bool defaultPhoto) {
    static const std::vector<std::pair<std::vector<std::string>, const char*>> table = {
        {{"photo", "photos", "image", "images"}, "searchMessagesFilterPhoto"},
        {{"video", "videos"}, "searchMessagesFilterVideo"},
        {{"link", "links", "url", "urls"}, "searchMessagesFilterUrl"},
        {{"audio", "music"}, "searchMessagesFilterAudio"},
        {{"voice", "voice_note"}, "searchMessagesFilterVoiceNote"},
        {{"gif", "animation"}, "searchMessagesFilterAnimation"},
        {{"document", "file", "files"}, "searchMessagesFilterDocument"},
    };
    const std::string word = text::lowercased(string(firstPresent(arguments, {"media_type", "filter"})));
    for (const auto& [words, type] : table)
        for (const auto& w : words)
            if (w == word) return {{"@type", type}};
    return {{"@type", defaultPhoto ? "searchMessagesFilterPhoto" : "searchMessagesFilterEmpty"}};
}

// Rights are granted unless the arguments refuse them: an empty object yields every right here
// except is_anonymous, including can_promote_members. A caller that wants fewer must pass false
// for each one.
Json administratorRights(const Json& arguments) {
    return flagsFrom(arguments, "chatAdministratorRights",
                     {{"can_manage_chat", "can_manage_chat", true},
                      {"can_change_info", "can_change_info", true},
                      {"can_post_messages", "can_post_messages", true},
                      {"can_edit_messages", "can_edit_messages", true},
                      {"can_delete_messages", "can_delete_messages", true},
                      {"can_invite_users", "can_invite_users", true},
                      {"can_restrict_members", "can_restrict_members", true},
                      {"can_pin_messages", "can_pin_messages", true},
                      {"can_manage_topics", "can_manage_topics", true},
                      {"can_promote_members", "can_promote_members", true},
                      {"can_manage_video_chats", "can_manage_video_chats", true},
                      {"can_post_stories", "can_post_stories", true},
                      {"can_edit_stories", "can_edit_stories", true},
                      {"can_delete_stories", "can_delete_stories", true},
                      {"is_anonymous", "is_anonymous", false}});
}

// Several argument names differ from the fields they set. "can_send_media" alone drives six
// fields, so {"can_send_media": false} blocks audio, documents, photos, videos, video notes and
// voice notes together. Absent arguments leave a permission on.
Json chatPermissions(const Json& arguments) {
    return flagsFrom(arguments, "chatPermissions",
                     {{"can_send_basic_messages", "can_send_messages", true},
                      {"can_send_audios", "can_send_media", true},
                      {"can_send_documents", "can_send_media", true},
                      {"can_send_photos", "can_send_media", true},
                      {"can_send_videos", "can_send_media", true},
                      {"can_send_video_notes", "can_send_media", true},
                      {"can_send_voice_notes", "can_send_media", true},
                      {"can_send_polls", "can_send_polls", true},
                      {"can_send_other_messages", "can_send_stickers", true},
                      {"can_add_link_previews", "can_embed_links", true},
                      {"can_change_info", "can_change_info", true},
                      {"can_invite_users", "can_invite_users", true},
                      {"can_pin_messages", "can_pin_messages", true},
                      {"can_create_topics", "can_manage_topics", true}});
}

Json callbackPayload(const Json& arguments) {
    // The mere presence of "game_short_name" selects the game payload, even when its value is null
    // or empty, and "data" is then ignored.
    if (const Json* game = value(arguments, "game_short_name"))
        return {{"@type", "callbackQueryPayloadGame"}, {"game_short_name", string(game)}};
    return {{"@type", "callbackQueryPayloadData"}, {"data", string(value(arguments, "data"))}};
}

Json chatFolder(const Json& arguments) {
    const Json* title = value(arguments, "title");
    const auto color = integer(value(arguments, "color_id"));
    // "Folder" stands in only for an absent title; one that is present but empty stays empty. An
    // absent or unreadable color becomes -1, and unreadable chat ids become 0 in their lists.
    Json folder = {
        {"@type", "chatFolder"},
        {"title", formatted(title ? string(title) : "Folder")},
        {"icon", {{"@type", "chatFolderIcon"}, {"name", string(value(arguments, "icon"))}}},
        {"color_id", color.value_or(-1)},
        {"pinned_chat_ids", int64Array(value(arguments, "pinned"))},
        {"included_chat_ids", int64Array(value(arguments, "include"))},
        {"excluded_chat_ids", int64Array(value(arguments, "exclude"))},
    };
    for (const char* flag : {"is_shareable", "exclude_muted", "exclude_read", "exclude_archived", "include_contacts",
                             "include_non_contacts", "include_bots", "include_groups", "include_channels"})
        folder[flag] = boolean(value(arguments, flag), false);
    return folder;
}

std::optional<Json> firstTelegramFile(const Json& v) {
    // The candidates are the content of a message, the value itself as content, and the content of
    // a nested "message". Trying them before the general search keeps another nested file, such as
    // a thumbnail, from being chosen ahead of the content's own.
    for (const Json* content : {at(&v, "content"), &v, at(at(&v, "message"), "content")})
        if (auto own = contentFile(content)) return own;
    return searchFile(v, 0);
}

}  // namespace zorvy::TelegramArguments
