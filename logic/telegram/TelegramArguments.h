#pragma once
// The lenient readers of Telegram capability arguments: any JSON value (or a missing one,
// passed as null pointer) becomes the type a TDLib request needs, and a value that does not
// fit gives a fixed default. They also build the TDLib objects that capabilities make from
// flat arguments. Pure functions: no state, no requests, nothing thrown; any thread.
//
// JSON true and false count as the numbers 1 and 0 everywhere except in `boolean`.
#include "common/JSONText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::TelegramArguments {

// Decimal integer text: an optional "+" or "-", then decimal digits only, within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// The value of `key` in `arguments`, or null when the key is absent (or not an object).
const Json* value(const Json& arguments, const std::string& key);
// The value of the first of `keys` that `arguments` holds, whatever that value is.
const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys);

// The value's textual form, trimmed of white space and line breaks: text as it is, a number
// as its decimal text (true "1", false "0"), arrays and objects as compact JSON; empty for a
// missing value and for null.
std::string string(const Json* value);
// A number's integer part; else decimal integer text (optional sign, digits, 64 bits).
std::optional<std::int64_t> integer(const Json* value);
// integer(), 0 when it gives nothing.
std::int64_t int64(const Json* value);
// A number; else the whole text parsed as a C-locale floating-point number; else 0.
double number(const Json* value);
// A boolean; a non-zero number; "true"/"yes"/"1"/"on" or "false"/"no"/"0"/"off" in any
// letter case; else `fallback`.
bool boolean(const Json* value, bool fallback);
// Unix seconds: a number, decimal integer text, or an internet date-time with whole seconds
// and a zone ("Z" or an offset); else nothing.
std::optional<std::int64_t> unixDate(const Json* value);

// The text of each array element, in order; empty for anything but an array.
std::vector<std::string> stringArray(const Json* value);
// int64() of each array element, in order; empty for anything but an array.
std::vector<std::int64_t> int64Array(const Json* value);
// "message_ids" when it gives at least one id, else the one id of "message_id".
std::vector<std::int64_t> messageIDs(const Json& arguments);
// "paths", else "files" (arrays), else the first of "path" and "file"; a leading "~" is
// expanded to `home`. Not tested for existence, not normalised.
std::vector<std::string> filePaths(const Json& arguments, const std::string& home);
// The first of "username", "user", "recipient", with every "@" removed from both ends.
std::string username(const Json& arguments);

// {"@type": "formattedText", "text": text, "entities": []}.
Json formatted(const std::string& text);
// The searchMessagesFilter named by "media_type", else "filter".
Json searchFilter(const Json& arguments, bool defaultPhoto);
Json administratorRights(const Json& arguments);
Json chatPermissions(const Json& arguments);
Json callbackPayload(const Json& arguments);
Json chatFolder(const Json& arguments);
// The file object of a message or message content: the content's own file (the document,
// video, audio, voice note, video note, animation or sticker, the largest photo size) when it
// has one; else the first object with "@type" "file" and an "id" of a depth-first search.
std::optional<Json> firstTelegramFile(const Json& value);

}  // namespace zorvy::TelegramArguments
