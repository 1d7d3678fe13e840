#pragma once
// What the model loading overlay shows while a model starts or is switched: its title and
// one row per model taking part, and the overlay's texts that name the computer. Texts are
// translated into the current interface language except the model's icon, brand name and
// tagline, which are shown as they come. Pure; any thread.
#include "model/LocalModel.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// The phase of one row, in the order of the overlay's phase table.
enum class LoadingRowPhase {
    waiting,    // the load row while the previous model is still loaded: faint bar
    unloading,  // the unload row while the previous model is being unloaded: running bar
    loading,    // the load row while the new model loads: running bar
    done,       // the unload row once the previous model is unloaded: check mark
};

struct LoadingRow {
    std::string label;    // the tier's icon (empty for a folder that is no tier), two spaces, brand name
    std::string tagline;  // the chip beside the label
    std::string title;    // "Unloading", "Unloaded", "Waiting" or "Loading"
    LoadingRowPhase phase = LoadingRowPhase::loading;
    double opacity = 1;   // of the whole row

    bool operator==(const LoadingRow&) const = default;
};

struct SwitchingScreen {
    std::string title;             // "Starting Zorvy AI" or "Switching model"
    std::vector<LoadingRow> rows;  // the unload row (only with a previous model), then the load row
};

// The screen of a model being made ready: `from` the model that was ready before (none on
// the first load), `to` the model being loaded, `unloaded` true once no previous model
// remains loaded.
SwitchingScreen switchingScreen(const std::optional<LocalModel>& from, const LocalModel& to, bool unloaded);

// The note under the rows.
std::string loadingNote();
// The hint of the screen for a computer without any installed model.
std::string noLocalModelHint();

}  // namespace zorvy
