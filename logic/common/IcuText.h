#pragma once
// Conversions between UTF-8 std::strings and ICU's UnicodeString, for code that works on
// ICU types directly. Invalid UTF-8 is read with U+FFFD in place of each bad sequence.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace zorvy::text {

icu::UnicodeString toUnicode(std::string_view s);
std::string toUtf8(const icu::UnicodeString& u);

// The form in which texts are compared for matching: case folded, then diacritics folded
// (canonical decomposition with every nonspacing mark removed, recomposed), then lower-cased,
// all in the root locale. A normalisation ICU cannot perform is skipped.
icu::UnicodeString foldedForMatching(icu::UnicodeString u);

// `u` through ICU's "Any-Latin" transform (text in other scripts comes out in Latin letters,
// Latin text unchanged); `u` itself when ICU cannot build the transform. Each thread uses
// its own clone of one transliterator built on first use, so any thread may call it.
icu::UnicodeString transliteratedToLatin(icu::UnicodeString u);

}  // namespace zorvy::text
