/*
 * Builds the sign-in texts that need platform wording or the typed e-mail.
 */
#include "onboarding/SignInTexts.h"

#include "common/PlatformWording.h"
#include "interface/AppLanguage.h"

namespace zorvy {

std::string signInSubtitle() { return tr(platformWording("Your chats and local model stay on this Mac.")); }

std::string verificationSubtitle(std::string_view email) {
    constexpr std::string_view blanks = " \t";
    const auto first = email.find_first_not_of(blanks);
    // Covers an empty field as well as one of only blanks; past this line `last` is always found.
    if (first == std::string_view::npos) return tr("Enter the 6-digit code we emailed you.");
    const auto last = email.find_last_not_of(blanks);
    // For " ab\t", `first` is 1 and `last` is 2, so two characters are kept.
    return trf("Enter the 6-digit code we sent to %@.", {email.substr(first, last - first + 1)});
}

}  // namespace zorvy
