// Operations not built yet: each does nothing (and returns its type's empty value). An
// operation built elsewhere has its line removed here.
#include "app/ChatViewModel.h"

namespace zorvy {

// ---- Chat turn
void ChatViewModel::send() {}
void ChatViewModel::stop() {}
void ChatViewModel::answerPermission(bool) {}
void ChatViewModel::answerActionApproval(bool) {}
// ---- Models
void ChatViewModel::refreshModels(const QUrl&) {}
void ChatViewModel::ensureModelLoaded() {}
void ChatViewModel::retryModelLoad() {}
void ChatViewModel::selectModel(const QString&) {}
void ChatViewModel::selectModel(const LocalModel&) {}
void ChatViewModel::downloadModel(const QString&) {}
void ChatViewModel::downloadModel(const ZorvyModelSpec&) {}
bool ChatViewModel::isModelCompatible(const QString&) const { return false; }
bool ChatViewModel::isModelCompatible(const ZorvyModelSpec&) const { return false; }
bool ChatViewModel::isModelReady() const { return false; }
QString ChatViewModel::memoryLabel() const { return {}; }
std::vector<ZorvyModelSpec> ChatViewModel::starterModelOptions() const { return {}; }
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
// ---- Memory, tasks, health, contacts, file history
void ChatViewModel::refreshPermanentMemory() {}
void ChatViewModel::setPermanentMemoryEnabled(bool) {}
void ChatViewModel::setAutomaticMemorySaving(bool) {}
void ChatViewModel::deletePermanentMemory(qint64) {}
void ChatViewModel::clearPermanentMemory() {}
void ChatViewModel::approveTask(qint64) {}
void ChatViewModel::denyTask(qint64) {}
void ChatViewModel::undoTask(qint64) {}
void ChatViewModel::checkIntegrationHealth() {}
void ChatViewModel::refreshUniversalContacts() {}
void ChatViewModel::refreshFileHistory() {}
void ChatViewModel::undoLatestFileChange() {}
void ChatViewModel::redoLatestFileChange() {}
// ---- Folders, images, files
void ChatViewModel::chooseWorkFolder() {}
void ChatViewModel::revokeWorkFolder(const QString&) {}
void ChatViewModel::selectWorkFolder(const QString&) {}
void ChatViewModel::chooseImages() {}
void ChatViewModel::removeSelectedImage(const QString&) {}
void ChatViewModel::revealFile(const QString&) {}
void ChatViewModel::saveFileAs(const QString&) {}
void ChatViewModel::installApplication() {}
void ChatViewModel::setLaunchAtLogin(bool) {}
bool ChatViewModel::systemLaunchAtLogin() const { return false; }
void ChatViewModel::refreshGrantedFoldersAsync() {}

}  // namespace zorvy
