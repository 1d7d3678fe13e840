// Operations not built yet: each does nothing (and returns its type's empty value). An
// operation built elsewhere has its line removed here.
#include "app/ChatViewModel.h"

namespace zorvy {

// ---- Chat turn
// ---- Models
// ---- Connections
void ChatViewModel::connectGoogle() {}
void ChatViewModel::cancelGoogleConnection() {}
void ChatViewModel::disconnectGoogle() {}
void ChatViewModel::connectMicrosoft() {}
void ChatViewModel::cancelMicrosoftConnection() {}
void ChatViewModel::disconnectMicrosoft() {}
void ChatViewModel::connectExternalApp() {}
void ChatViewModel::disconnectExternalApp(const QString&) {}
QVariantMap ChatViewModel::externalConnection(const QString&) const { return {}; }
void ChatViewModel::connectInstagram() {}
void ChatViewModel::disconnectInstagram() {}
void ChatViewModel::enableLocalCapability(const QString&) {}
QVariantMap ChatViewModel::localCapability(const QString&) const { return {}; }
void ChatViewModel::refreshConnections() {}
// ---- Telegram and reminder bot
void ChatViewModel::refreshTelegram() {}
void ChatViewModel::saveTelegramCredentials() {}
void ChatViewModel::importLegacyTelegramCredentials() {}
void ChatViewModel::connectTelegram() {}
void ChatViewModel::verifyTelegramCode() {}
void ChatViewModel::verifyTelegramPassword() {}
void ChatViewModel::disconnectTelegram() {}
void ChatViewModel::changeTelegramPhone() {}
void ChatViewModel::refreshTelegramReminders() {}
void ChatViewModel::refreshTelegramReminders(std::function<void()> done) { if (done) done(); }
void ChatViewModel::importLegacyReminderSession() {}
void ChatViewModel::connectTelegramReminders() {}
void ChatViewModel::disconnectTelegramReminders() {}

}  // namespace zorvy
