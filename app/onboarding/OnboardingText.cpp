#include "app/onboarding/OnboardingText.h"

#include "app/viewmodel/ChatViewModel.h"
#include "app/viewmodel/ChatViewModelTypes.h"

#include "onboarding/ModelChoiceCards.h"
#include "onboarding/ModelLoadingScreen.h"
#include "onboarding/SignInTexts.h"

namespace zorvy {
namespace {

QString phaseName(LoadingRowPhase phase) {
    switch (phase) {
        case LoadingRowPhase::waiting: return QStringLiteral("waiting");
        case LoadingRowPhase::unloading: return QStringLiteral("unloading");
        case LoadingRowPhase::done: return QStringLiteral("done");
        case LoadingRowPhase::loading: break;
    }
    return QStringLiteral("loading");
}

QVariantMap rowMap(const LoadingRow& row) {
    return {{"label", qtText(row.label)},
            {"tagline", qtText(row.tagline)},
            {"title", qtText(row.title)},
            {"phase", phaseName(row.phase)},
            {"opacity", row.opacity}};
}

QVariantMap cardMap(const ModelChoiceCard& card) {
    return {{"id", qtText(card.id)},
            {"icon", qtText(card.icon)},
            {"title", qtText(card.title)},
            {"description", qtText(card.description)},
            {"memoryRequirement", qtText(card.memoryRequirement)},
            {"downloadRequirement", qtText(card.downloadRequirement)},
            {"linkURL", qtText(card.linkURL.value_or(std::string()))},
            {"linkLabel", qtText(card.linkLabel)},
            {"buttonText", qtText(card.buttonText)},
            {"recommended", card.recommended}};
}

}  // namespace

QString OnboardingText::signInSubtitle() const { return qtText(zorvy::signInSubtitle()); }

QString OnboardingText::verificationSubtitle(const QString& email) const {
    return qtText(zorvy::verificationSubtitle(stdText(email)));
}

QVariantMap OnboardingText::loadingScreen(const QVariant& modelLoadState, int installedModels) const {
    const auto state = modelLoadState.value<ModelLoadState>();
    switch (state.kind()) {
        case ModelLoadState::Kind::switching: {
            if (!state.model()) break;
            const auto screen = switchingScreen(state.from(), *state.model(), state.unloaded());
            QVariantList rows;
            for (const auto& row : screen.rows) rows.push_back(rowMap(row));
            return {{"kind", QStringLiteral("switching")}, {"title", qtText(screen.title)}, {"rows", rows}};
        }
        case ModelLoadState::Kind::failed:
            return {{"kind", QStringLiteral("failed")}, {"message", qtText(state.message())}};
        case ModelLoadState::Kind::ready: return {{"kind", QStringLiteral("ready")}};
        case ModelLoadState::Kind::none: break;
    }
    return {{"kind", installedModels > 0 ? QStringLiteral("preparing") : QStringLiteral("noModel")}};
}

QString OnboardingText::loadingNote() const { return qtText(zorvy::loadingNote()); }

QString OnboardingText::noLocalModelHint() const { return qtText(zorvy::noLocalModelHint()); }

QString OnboardingText::memoryHeading(const QString& memoryLabel) const {
    return qtText(zorvy::memoryHeading(stdText(memoryLabel)));
}

QVariantList OnboardingText::modelChoiceCards(QObject* viewModel) const {
    const auto* model = qobject_cast<const ChatViewModel*>(viewModel);
    if (!model) return {};
    QVariantList cards;
    const std::uint64_t memory = model->environment().physicalMemory().value_or(0);
    for (const auto& card : zorvy::modelChoiceCards(model->starterModelOptions(), memory)) cards.push_back(cardMap(card));
    return cards;
}

bool OnboardingText::showsInstallProgress(bool isInstalling, const QString& installStatus) const {
    return zorvy::showsInstallProgress(isInstalling, stdText(installStatus));
}

QString OnboardingText::modelPrivacyNote() const { return qtText(zorvy::modelPrivacyNote()); }

}  // namespace zorvy
