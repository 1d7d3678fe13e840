// Sign-in steps (phone, code, two-step password), the profile and the visible user name.
#include "telegram/TelegramTDLibService.h"

#include "common/ShownText.h"
#include "common/Text.h"
#include "telegram/TDJsonValues.h"

namespace zorvy {

namespace {

// Each sign-in step takes the service mutex, sends one TDLib request of its own and then polls
// until the authorization state leaves the one that step answers. The returned state therefore
// tells the caller which step comes next: begin first, then verifyCode or verifyPassword as the
// state asks. Reading the profile goes through ensureReady instead, so it throws for a signed-out
// account. Picking the visible user name works on a user object alone and sends nothing.
constexpr double kSignInRequestTimeout = 30.0;
constexpr double kStateWait = 10.0;

// The phone without white space, "(", ")" and "-", when it is "+", a digit 1–9 and 7 to 14
// more digits.
std::optional<std::string> internationalPhone(const std::string& typed) {
    std::u32string kept;
    for (char32_t c : text::toUtf32(typed)) {
        if (text::isWhitespaceOrNewline(c) || c == U'(' || c == U')' || c == U'-') continue;
        kept.push_back(c);
    }
    // The size counts the plus sign: "+998 (90) 123-45-67" is kept as 13 characters and passes.
    // Testing the size first also means kept[0] and kept[1] exist when they are read, even for
    // empty input.
    if (kept.size() < 9 || kept.size() > 16 || kept[0] != U'+' || kept[1] < U'1' || kept[1] > U'9')
        return std::nullopt;
    for (std::size_t i = 2; i < kept.size(); ++i)
        if (kept[i] < U'0' || kept[i] > U'9') return std::nullopt;
    return text::fromUtf32(kept);
}

}  // namespace

// The format check comes before the lock, so a mistyped number fails without waiting for a running
// operation. TDLib must have its parameters before it accepts a phone number, hence
// configureIfNeeded first.
std::string TelegramTDLibService::begin(const std::string& phone, const CancellationToken& cancel) {
    auto cleaned = internationalPhone(phone);
    if (!cleaned) throw TelegramNativeError(uiKey("Enter the phone in international format, such as +998901234567."));
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    configureIfNeeded(call);
    request(call, {{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", *cleaned}}, kSignInRequestTimeout);
    // If neither state is left within the wait, the old state is returned, not an exception.
    return waitForAuthorizationState(call, {"waittdlibparameters", "waitphonenumber"}, kStateWait);
}

std::string TelegramTDLibService::verifyCode(const std::string& code, const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    request(call, {{"@type", "checkAuthenticationCode"}, {"code", text::trimWhitespace(code)}}, kSignInRequestTimeout);
    return waitForAuthorizationState(call, {"waitcode"}, kStateWait);
}

// The password goes out exactly as typed, unlike the code, because spaces may belong to it. An
// error answer makes request throw, so the wait is then skipped.
std::string TelegramTDLibService::verifyPassword(const std::string& password, const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    request(call, {{"@type", "checkAuthenticationPassword"}, {"password", password}}, kSignInRequestTimeout);
    return waitForAuthorizationState(call, {"waitpassword"}, kStateWait);
}

TelegramTDLibService::Profile TelegramTDLibService::profile(const CancellationToken& cancel) {
    std::unique_lock lock(mutex_);
    Call call{lock, cancel};
    ensureReady(call);
    const Json me = request(call, {{"@type", "getMe"}}, kSignInRequestTimeout);
    Profile result;
    result.id = tdInteger(me, "id");
    result.firstName = JSONText::string(me, "first_name").value_or("");
    result.lastName = JSONText::string(me, "last_name").value_or("");
    auto usernames = me.find("usernames");
    if (auto editable = usernames != me.end() ? JSONText::string(*usernames, "editable_username") : std::nullopt)
        result.username = *editable;
    else
        result.username = JSONText::string(me, "username").value_or("");
    result.phone = JSONText::string(me, "phone_number").value_or("");
    return result;
}

std::string TelegramTDLibService::activeUsername(const Json& user) {
    if (auto name = JSONText::string(user, "username"); name && !name->empty()) return *name;
    auto usernames = user.find("usernames");
    if (!user.is_object() || usernames == user.end() || !usernames->is_object()) return "";
    auto active = usernames->find("active_usernames");
    if (active != usernames->end() && active->is_array() && !active->empty()) {
        // One entry that is not text rules out the whole list: ["ann", 5] falls through to
        // editable_username.
        bool allText = true;
        for (const Json& name : *active) allText = allText && name.is_string();
        if (allText) return active->front().get<std::string>();
    }
    return JSONText::string(*usernames, "editable_username").value_or("");
}

}  // namespace zorvy
