// The account flows: sign-in, registration, verification, the website sign-in, the profile
// name, the export, sign-out and deletion.
#include "app/ChatViewModel.h"

#include "agent/runtime/NativeAgentRuntime.h"

namespace zorvy {

void ChatViewModel::login() {}
void ChatViewModel::registerAccount() {}
void ChatViewModel::verifyAccount() {}
void ChatViewModel::resendVerification() {}
void ChatViewModel::loginWithZorvyGoogle() {}
void ChatViewModel::saveProfileName(const QString&) {}
void ChatViewModel::exportAccount() {}
void ChatViewModel::signOut() {}
void ChatViewModel::deleteAccount() {}
void ChatViewModel::authenticate(std::function<std::future<AccountActionResult>()>) {}
void ChatViewModel::applyAuthentication(const AccountActionResult&, std::function<void()> done) { if (done) done(); }
void ChatViewModel::writeExport(std::string, QString, std::int64_t) {}

}  // namespace zorvy
