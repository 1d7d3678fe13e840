#pragma once
// The texts and rows of the sign-in, model loading and first-model views, for QML
// (`OnboardingText.verificationSubtitle(email)`, …): the rules of logic/onboarding over the
// values the chat view model publishes. Each call is translated into the current interface
// language when it runs. Main thread.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace zorvy {

class OnboardingText final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit OnboardingText(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString signInSubtitle() const;
    Q_INVOKABLE QString verificationSubtitle(const QString& email) const;

    // What the loading overlay shows for a `ModelLoadState` and the number of installed
    // models: "kind" is "switching" (with "title" and "rows", each row with "label",
    // "tagline", "title", "phase" — "waiting", "unloading", "loading" or "done" — and
    // "opacity"), "failed" (with "message"), "preparing" (nothing started, models
    // installed), "noModel" (nothing started, none installed) or "ready".
    Q_INVOKABLE QVariantMap loadingScreen(const QVariant& modelLoadState, int installedModels) const;
    Q_INVOKABLE QString loadingNote() const;
    Q_INVOKABLE QString noLocalModelHint() const;

    Q_INVOKABLE QString memoryHeading(const QString& memoryLabel) const;
    // One card per starter option of `viewModel` (a ChatViewModel; anything else gives no
    // card), in their order, each with "id" (the tier id `downloadModel` takes), "icon",
    // "title", "description", "memoryRequirement", "downloadRequirement", "linkURL" (empty
    // without a link), "linkLabel", "buttonText" and "recommended". The recommended tier
    // follows the physical memory of the view model's environment.
    Q_INVOKABLE QVariantList modelChoiceCards(QObject* viewModel) const;
    Q_INVOKABLE bool showsInstallProgress(bool isInstalling, const QString& installStatus) const;
    Q_INVOKABLE QString modelPrivacyNote() const;
};

}  // namespace zorvy
