// The Telegram account link (API credentials, phone, code and password steps, sign-out) and
// the reminder bot of the maker's web service.
#include "app/viewmodel/ChatViewModel.h"

#include "app/desktop/UiText.h"
#include "telegram/TDJsonLibrary.h"
#include "telegram/TelegramTDLibService.h"

#include <QStringList>

namespace zorvy {

namespace {
constexpr const char* builtInSource = "built-in";
}

// ---- The library

bool ChatViewModel::tdlibAvailable() const { return TelegramTDLibService::isTDLibAvailable(*environment_); }

QString ChatViewModel::tdlibNotice() const {
    QStringList folders;
    for (const auto& candidate : TDJsonLibrary::candidates(*environment_)) {
        const QString folder = QString::fromStdString(candidate.parent_path().string());
        if (!folders.contains(folder)) folders << folder;
    }
    return uiTextFormat("TDLib was not found. Telegram reminders still work, but Telegram account actions stay "
                        "unavailable until libtdjson.so is in one of these folders: %@.",
                        {folders.join(QStringLiteral(", "))});
}

// ---- Account steps

void ChatViewModel::runTelegramStep(
    QString successText,
    std::function<void(std::function<void()> done, std::function<void(const RuntimeFailure&)> fail)> step) {
    if (telegramBusy_) return;
    setTelegramBusy(true);
    setTelegramStatus(uiText("Talking to Telegram…"));
    task([this, successText = std::move(successText), step = std::move(step)] {
        step(
            [this, successText] {
                if (!successText.isEmpty()) setTelegramStatus(successText);
                setTelegramBusy(false);
            },
            [this](const RuntimeFailure& failure) {
                setTelegramStatus(failure.description);
                setTelegramBusy(false);
            });
    });
}

void ChatViewModel::saveTelegramCredentials() {
    runTelegramStep(uiText("API credentials saved."), [this](auto done, auto fail) {
        await(
            integrations().configureTelegram(stdText(telegramApiId_), stdText(telegramApiHash_)),
            [this, done, fail] {
                setTelegramApiHash(QString());
                await(
                    integrations().telegramCredentialsSummary(),
                    [this, done](TelegramCredentialsSummary summary) {
                        setTelegramCredentialsConfigured(summary.configured);
                        setTelegramCredentialsSource(qtText(summary.source));
                        done();
                    },
                    fail);
            },
            fail);
    });
}

void ChatViewModel::importLegacyTelegramCredentials() {
    runTelegramStep(uiText("Imported Telegram API credentials."), [this](auto done, auto fail) {
        await(
            integrations().importTelegramCredentialsFromWebApp(),
            [this, done](TelegramCredentialsSummary summary) {
                setTelegramCredentialsConfigured(summary.configured);
                setTelegramCredentialsSource(qtText(summary.source));
                setTelegramApiId(qtText(summary.apiId));
                done();
            },
            fail);
    });
}

void ChatViewModel::connectTelegram() {
    runTelegramStep(uiText("Telegram sent you a login code."), [this](auto done, auto fail) {
        await(
            integrations().beginTelegramLogin(stdText(telegramPhone_)),
            [this, done](TelegramConnectionRecord record) {
                setTelegramConnection(std::move(record));
                done();
            },
            fail);
    });
}

void ChatViewModel::verifyTelegramCode() {
    runTelegramStep(QString(), [this](auto done, auto fail) {
        await(
            integrations().verifyTelegramCode(stdText(telegramCode_)),
            [this, done](TelegramConnectionRecord record) {
                setTelegramConnection(std::move(record));
                setTelegramCode(QString());
                setTelegramStatus(telegramConnection_.status == TelegramConnectionStatus::pendingPassword
                                      ? uiText("Enter your two-step verification password.")
                                      : uiText("Telegram connected."));
                done();
            },
            fail);
    });
}

void ChatViewModel::verifyTelegramPassword() {
    runTelegramStep(uiText("Telegram connected."), [this](auto done, auto fail) {
        await(
            integrations().verifyTelegramPassword(stdText(telegramPassword_)),
            [this, done](TelegramConnectionRecord record) {
                setTelegramConnection(std::move(record));
                setTelegramPassword(QString());
                done();
            },
            fail);
    });
}

void ChatViewModel::disconnectTelegram() { signOutTelegram(uiText("Telegram disconnected.")); }

// Signs the account out so that another number can be entered.
void ChatViewModel::changeTelegramPhone() { signOutTelegram(uiText("Enter the new phone number.")); }

void ChatViewModel::signOutTelegram(QString successText) {
    runTelegramStep(std::move(successText), [this](auto done, auto fail) {
        await(
            integrations().disconnectTelegram(),
            [this, done](TelegramConnectionRecord record) {
                setTelegramConnection(std::move(record));
                setTelegramPhone(QString());
                done();
            },
            fail);
    });
}

// ---- Refresh (no busy flag)

void ChatViewModel::refreshTelegram() { refreshTelegram({}); }

void ChatViewModel::refreshTelegram(std::function<void()> then) {
    auto summary = [this, then] {
        await(
            integrations().telegramCredentialsSummary(),
            [this, then](TelegramCredentialsSummary summary) {
                setTelegramCredentialsConfigured(summary.configured);
                setTelegramCredentialsSource(qtText(summary.source));
                // A typed id stays; the client's built-in credentials never show.
                if (telegramApiId_.isEmpty() && summary.source != builtInSource) setTelegramApiId(qtText(summary.apiId));
                refreshTelegramReminders(then);
            },
            [this, then](const RuntimeFailure& failure) {
                setTelegramStatus(failure.description);
                refreshTelegramReminders(then);
            });
    };
    await(
        integrations().refreshedTelegramConnection(),
        [this, summary](TelegramConnectionRecord record) {
            setTelegramConnection(std::move(record));
            if (!telegramConnection_.lastError.empty()) setTelegramStatus(qtText(telegramConnection_.lastError));
            summary();
        },
        [this, summary](const RuntimeFailure& failure) {
            setTelegramStatus(failure.description);
            summary();
        });
}

// ---- Reminder bot

void ChatViewModel::applyReminderStatus(const TelegramReminderState& state) {
    setReminderSignedIn(state.signedIn);
    setReminderConnected(state.connected);
    setReminderVerified(state.verified);
    if (const auto url = state.botURL()) setReminderBotURL(QUrl(qtText(*url)));
    if (!state.message.empty()) setReminderStatus(qtText(state.message));
}

void ChatViewModel::refreshTelegramReminders() { refreshTelegramReminders({}); }

void ChatViewModel::refreshTelegramReminders(std::function<void()> done) {
    await(
        integrations().telegramReminderStatus(),
        [this, done](TelegramReminderState state) {
            applyReminderStatus(state);
            if (done) done();
        },
        [this, done](const RuntimeFailure& failure) {
            setReminderStatus(failure.description);
            if (done) done();
        });
}

void ChatViewModel::runReminderAction(std::optional<QString> firstText,
                                      std::function<std::future<TelegramReminderState>()> call,
                                      std::function<void()> afterApply) {
    if (reminderBusy_) return;
    setReminderBusy(true);
    if (firstText) setReminderStatus(*firstText);
    task([this, call = std::move(call), afterApply = std::move(afterApply)] {
        await(
            call(),
            [this, afterApply](TelegramReminderState state) {
                applyReminderStatus(state);
                if (afterApply) afterApply();
                setReminderBusy(false);
            },
            [this](const RuntimeFailure& failure) {
                setReminderStatus(failure.description);
                setReminderBusy(false);
            });
    });
}

void ChatViewModel::importLegacyReminderSession() {
    runReminderAction(
        uiText("Checking the Django web app's Keychain item…"),
        [this] { return integrations().importTelegramReminderSessionFromWebApp(); }, {});
}

void ChatViewModel::connectTelegramReminders() {
    runReminderAction(
        uiText("Connecting reminders…"),
        [this] { return integrations().connectTelegramReminders(stdText(reminderTelegramUserId_)); },
        [this] {
            if (reminderConnected_) setReminderStatus(uiText("Telegram reminders connected."));
        });
}

void ChatViewModel::disconnectTelegramReminders() {
    runReminderAction(
        std::nullopt, [this] { return integrations().disconnectTelegramReminders(); },
        [this] { setReminderStatus(uiText("Telegram reminders disconnected.")); });
}

}  // namespace zorvy
