#pragma once
// What the first-model chooser shows: its heading, one card per starter tier this computer
// can run, whether the install progress block is shown, and its privacy note. Texts are
// translated into the current interface language, except the card title, the licence link
// label and the install status, which are shown as they are. Pure; any thread.
#include "model/ZorvyModels.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct ModelChoiceCard {
    std::string id;                   // the tier's id
    std::string icon;                 // the tier's emoji
    std::string title;                // brand, one space, parameter label ("Zorvy Lark 4B")
    std::string description;          // the tier's blurb
    std::string memoryRequirement;    // "8 GB RAM minimum"
    std::string downloadRequirement;  // "3.1 GB download · 5 GB free space"
    std::optional<std::string> linkURL;  // the upstream model page, when the tier has one and a licence
    std::string linkLabel;            // "Qwen · MLX Community · Apache-2.0" (empty without a link)
    std::string buttonText;           // "Download 4B"
    bool recommended = false;         // the one card with the badge and the accent outline

    bool operator==(const ModelChoiceCard&) const = default;
};

// "This computer has <memoryLabel> of memory. Zorvy only shows models it can run safely."
std::string memoryHeading(std::string_view memoryLabel);

// One card per tier of `options`, in their order; the card of
// `ZorvyModels::recommendedStarterModel(physicalMemoryBytes)` is the recommended one.
std::vector<ModelChoiceCard> modelChoiceCards(const std::vector<ZorvyModelSpec>& options,
                                              std::uint64_t physicalMemoryBytes);

// The install progress block is shown while an install runs or while a status is left.
bool showsInstallProgress(bool isInstalling, std::string_view installStatus);

// The note at the foot of the chooser.
std::string modelPrivacyNote();

}  // namespace zorvy
