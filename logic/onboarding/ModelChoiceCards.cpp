/*
 * Turns model specs and the machine's memory size into finished text for the first-model chooser,
 * so the interface has only to display it. The functions keep no state between calls and can be
 * called in any order. Templates pass through platformWording() before translation where they
 * mention the computer, and the current language is read once per card list so that all its
 * numbers are formatted alike.
 */
#include "onboarding/ModelChoiceCards.h"

#include "common/PlatformWording.h"
#include "interface/AppLanguage.h"
#include "interface/ShownNumbers.h"

namespace zorvy {

std::string memoryHeading(std::string_view memoryLabel) {
    return trf(platformWording("This Mac has %@ of unified memory. Zorvy only shows models it can run safely."),
               {memoryLabel});
}

std::vector<ModelChoiceCard> modelChoiceCards(const std::vector<ZorvyModelSpec>& options,
                                              std::uint64_t physicalMemoryBytes) {
    // May hold no model. In that case, or when its id is not among the options, no card is marked.
    const auto recommended = ZorvyModels::recommendedStarterModel(physicalMemoryBytes);
    const AppLanguage language = AppLanguage::current();
    std::vector<ModelChoiceCard> cards;
    cards.reserve(options.size());
    for (const auto& spec : options) {
        ModelChoiceCard card;
        card.id = spec.id;
        card.icon = spec.icon;
        card.title = spec.brand + " " + spec.paramLabel;
        card.description = tr(spec.blurb);
        card.memoryRequirement = trf("%@ minimum", {shownMemoryRequirement(spec.minMemoryGB, language)});
        const auto download = spec.downloadSize();
        card.downloadRequirement =
            trf("%@ download \u00B7 %@ free space", {shownGigabytes(download.gigabytes, download.fractionDigits, language),
                                                       shownGigabytes(spec.minStorageGB, 0, language)});
        const auto url = spec.upstreamURL();
        const auto licence = spec.licenseLabel();
        // The label needs the licence, so a tier with a page but no licence gets no link at all;
        // both link fields are set together or left at their defaults.
        if (url && licence) {
            card.linkURL = *url;
            // Names the upstream page as it is called there.
            card.linkLabel = "Qwen \u00B7 MLX Community \u00B7 " + *licence;
        }
        card.buttonText = trf("Download %@", {spec.paramLabel});
        card.recommended = recommended && recommended->id == spec.id;
        cards.push_back(std::move(card));
    }
    return cards;
}

bool showsInstallProgress(bool isInstalling, std::string_view installStatus) {
    return isInstalling || !installStatus.empty();
}

std::string modelPrivacyNote() {
    return tr(platformWording("The model downloads once, then runs entirely on this Mac. Your prompts and files are "
                              "not sent to a model server."));
}

}  // namespace zorvy
