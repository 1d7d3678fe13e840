#pragma once
// The Uzbek and Russian words of the English words the change checks look for in the user's
// request ("delete" → "удали", "удалите", "o'chiring"…): the checks that an account or file change was
// clearly asked for hold in all three interface languages, and stay as strict as in English
// (a request must name the change: a question, or a past or passive form, changes nothing).
// Entries follow WordList's rules: a word ending in "*" is a stem.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::RequestWords {

// The Uzbek and Russian entries of an English change word (lower case, as the checks list
// it); empty for a word without any.
const std::vector<std::string>& translations(std::string_view english);

// True when `request` holds one of the translations of `english` (each check looks for the
// English word in its own way); false for a word without translations.
bool requested(std::string_view english, std::string_view request);

// True when `request` holds a translation of any of `english`.
bool requestedAny(std::initializer_list<std::string_view> english, std::string_view request);

}  // namespace zorvy::RequestWords
