#pragma once
// Marks a text the user is shown that travels through a variable first (an error's message,
// a status chosen in one place and shown in another): `uiKey` hands it on unchanged, the
// interface translates it where it is shown (through the translation table, in the
// language of that moment), and the check of the interface texts finds it by this mark.
namespace zorvy {

constexpr const char* uiKey(const char* english) { return english; }

}  // namespace zorvy
