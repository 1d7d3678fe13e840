#pragma once
// Sentences the runtime writes in English for the user to read (a work-log step, the answer
// of a file change) as the interface shows them. A text of the translation table is
// translated as it is; one that fits a known form ("Writing %@", "Exit code %@") is
// translated with its values (names, paths, numbers) kept; a text of several sentences is
// read sentence by sentence, outside `quoted` names; one that ends in three dots is read as
// ending in "…". Anything else is shown unchanged.
// Any thread.
#include <span>
#include <string>
#include <string_view>

namespace zorvy {

// One known form: an English format with "%@" placeholders; `translatedValues` has bit i
// set when the i-th value is itself a word of the table (an operation name), not a name.
struct RuntimeTextForm {
    std::string_view format;
    unsigned translatedValues = 0;
};

// The forms whose values are translated too (each has its row in the translation table).
std::span<const RuntimeTextForm> runtimeTextForms();

// `english` in the current interface language, as described above.
std::string shownRuntimeText(std::string_view english);

// A pending action's title, "<service>: <operation>" ("Gmail: send email", "Files: write"),
// in the current interface language: as a whole where the table or a form knows it (as the
// work log shows it), else the service's name and the operation's words each on its own;
// a part the table does not know stays as written.
std::string shownActionTitle(std::string_view english);

}  // namespace zorvy
