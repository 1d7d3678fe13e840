/*
 * Converts text between UTF-8 and ICU strings and brings it into forms fit for matching or Latin
 * output. The functions share no state except the transliterator, which is built once and cloned
 * for each thread that uses it.
 */
#include "common/IcuText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>

#include <memory>
#include <mutex>

namespace zorvy::text {

namespace {

// The "Any-Latin" transliterator of the calling thread (ICU transliterators are not safe
// to share between threads); nothing when ICU cannot build it.
icu::Transliterator* latinTransliterator() {
    static std::mutex mutex;
    static std::unique_ptr<icu::Transliterator> prototype;
    static bool attempted = false;
    // The lock is taken only on a thread's first call, since the initialiser runs once per thread.
    // A failed build is remembered in attempted and not repeated, so later threads get null as
    // well.
    thread_local std::unique_ptr<icu::Transliterator> local = [] {
        std::lock_guard lock(mutex);
        if (!attempted) {
            attempted = true;
            UErrorCode status = U_ZERO_ERROR;
            prototype.reset(icu::Transliterator::createInstance("Any-Latin", UTRANS_FORWARD, status));
            if (U_FAILURE(status)) prototype.reset();
        }
        return std::unique_ptr<icu::Transliterator>(prototype ? prototype->clone() : nullptr);
    }();
    return local.get();
}

}  // namespace

icu::UnicodeString transliteratedToLatin(icu::UnicodeString u) {
    if (icu::Transliterator* latin = latinTransliterator()) latin->transliterate(u);
    return u;
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::UnicodeString foldedForMatching(icu::UnicodeString u) {
    u.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share one status, and ICU calls do nothing once it holds a failure, so one check
    // covers both.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(u, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString stripped;
            // Steps by code point, so a surrogate pair stays whole. "É" is folded to "é",
            // decomposed to "e" and U+0301, and leaves "e".
            for (int32_t i = 0; i < decomposed.length();) {
                const UChar32 c = decomposed.char32At(i);
                if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
                i += U16_LENGTH(c);
            }
            // Recomposing restores what decomposition split without marks, such as Hangul
            // syllables.
            icu::UnicodeString composed = nfc->normalize(stripped, status);
            if (U_SUCCESS(status)) u = composed;
        }
    }
    // Case folding turns some letters, such as Cherokee ones, to upper case, so lower-casing still
    // has work here.
    u.toLower(icu::Locale::getRoot());
    return u;
}

}  // namespace zorvy::text
