#pragma once
// The texts of the sign-in view that are not plain literals: those that name the computer
// and those made from the form's fields. Each is returned translated into the current
// interface language. Pure; any thread.
#include <string>
#include <string_view>

namespace zorvy {

// The subtitle of the sign-in and account-creation forms.
std::string signInSubtitle();

// The subtitle of the verification form: "Enter the 6-digit code we sent to <e-mail>."
// with the e-mail stripped of spaces and tabs at both ends (line breaks are kept), or
// "Enter the 6-digit code we emailed you." when nothing is left.
std::string verificationSubtitle(std::string_view email);

}  // namespace zorvy
