#pragma once
// The one stored date format: every timestamp the system stores or exchanges is text
// written by `isoString` and read back by `parse`.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

using Instant = std::chrono::system_clock::time_point;

namespace AgentDate {

// "yyyy-MM-dd'T'HH:mm:ss.SSSSSSxxxxx" in the current system time zone (microsecond
// digits, offset always "+HH:MM", never "Z"). Thread-safe; never fails.
std::string isoString(Instant instant);

// The instant written by `text`: the write format, seven shorter patterns (a space may
// stand for "T"; texts without offset are local wall-clock time), then ISO 8601 internet
// date-times with "Z" or an offset. Nothing for any other text. Thread-safe; never throws.
std::optional<Instant> parse(std::string_view text);

// Microseconds since the Unix epoch, for ordering stored texts by their instant.
std::int64_t microsecondsSinceEpoch(Instant instant);

}  // namespace AgentDate
}  // namespace zorvy
