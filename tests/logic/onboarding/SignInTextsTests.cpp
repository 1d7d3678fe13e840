/*
 * Checks the sign-in subtitles, above all how the verification text treats blanks around the
 * address it quotes.
 */
#include "onboarding/SignInTexts.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

TEST(SignInTexts, VerificationSubtitleTrimsSpacesAndTabsOnly) {
    struct Case {
        const char* email;
        const char* subtitle;
    };
    // Spaces and tabs go from both ends, and an address with nothing left gets the general
    // sentence. A line feed counts as content, so "\n" alone is still quoted as an address.
    const Case cases[] = {
        {"a@b.c", "Enter the 6-digit code we sent to a@b.c."},
        {" a@b.c ", "Enter the 6-digit code we sent to a@b.c."},
        {"\t a@b.c\t", "Enter the 6-digit code we sent to a@b.c."},
        {"a@b.c\n", "Enter the 6-digit code we sent to a@b.c\n."},
        {"", "Enter the 6-digit code we emailed you."},
        {"   ", "Enter the 6-digit code we emailed you."},
        {" \t ", "Enter the 6-digit code we emailed you."},
        {"\n", "Enter the 6-digit code we sent to \n."},
    };
    for (const auto& c : cases) EXPECT_EQ(verificationSubtitle(c.email), c.subtitle) << '"' << c.email << '"';
}

TEST(SignInTexts, SubtitleNamesTheComputer) {
    EXPECT_EQ(signInSubtitle(), "Your chats and local model stay on this computer.");
}

}  // namespace
}  // namespace zorvy
