/*
 * Builds the loading overlay's title and rows from the two models and the `unloaded` flag. Both
 * rows pass through one helper, so label, translation and dimming follow the same rule.
 */
#include "onboarding/ModelLoadingScreen.h"

#include "common/PlatformWording.h"
#include "interface/AppLanguage.h"

namespace zorvy {
namespace {

LoadingRow rowOf(const LocalModel& model, std::string_view title, LoadingRowPhase phase) {
    const auto tier = model.spec();
    // A model without a spec gets an empty icon, so its label begins with the two spaces.
    return LoadingRow{(tier ? tier->icon : std::string()) + "  " + model.brandName(), tr(model.tagline()), tr(title),
                      phase, phase == LoadingRowPhase::waiting ? 0.55 : 1.0};
}

}  // namespace

SwitchingScreen switchingScreen(const std::optional<LocalModel>& from, const LocalModel& to, bool unloaded) {
    SwitchingScreen screen;
    screen.title = tr(from ? "Switching model" : "Starting Zorvy AI");
    if (from) {
        screen.rows.push_back(unloaded ? rowOf(*from, "Unloaded", LoadingRowPhase::done)
                                       : rowOf(*from, "Unloading", LoadingRowPhase::unloading));
    }
    // Without a previous model `unloaded` has no effect, as there is nothing to wait for. With
    // one, false gives Unloading then Waiting, true gives Unloaded then Loading.
    const bool loadsNow = !from || unloaded;
    screen.rows.push_back(loadsNow ? rowOf(to, "Loading", LoadingRowPhase::loading)
                                   : rowOf(to, "Waiting", LoadingRowPhase::waiting));
    return screen;
}

std::string loadingNote() {
    return tr(platformWording("Zorvy keeps only one model in memory at a time, so it stays fast on your Mac."));
}

std::string noLocalModelHint() { return tr(platformWording("Open Settings (\u2318,) to install a model.")); }

}  // namespace zorvy
