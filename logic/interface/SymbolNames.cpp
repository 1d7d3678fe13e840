/*
 * Maps the symbol names used by the interface to Tabler icon names through a constant table and a
 * binary search. The search relies on the rows standing in ascending byte order of the symbol
 * name; a row put in the wrong place can make itself or other rows impossible to find. Several
 * symbols may share one icon, as "brain" and "brain.head.profile" do, so the mapping cannot be
 * reversed. The icons named by the settings pages are looked up by the same kind of name, so a
 * page given a new symbol needs a row here to resolve.
 */
#include "interface/SymbolNames.h"

#include <algorithm>
#include <array>

namespace zorvy {
namespace {

// Sorted by symbol name. The build reads the tabler names from the lines below: keep one
// pair per line in this exact form.
constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
    {"archivebox", "outline/archive"},
    {"arrow.clockwise", "outline/refresh"},
    {"arrow.down.app.fill", "filled/square-rounded-arrow-down"},
    {"arrow.down.circle", "outline/circle-arrow-down"},
    {"arrow.down.circle.fill", "filled/circle-arrow-down"},
    {"arrow.left", "outline/arrow-left"},
    {"arrow.up", "outline/arrow-up"},
    {"arrow.up.forward.app", "outline/external-link"},
    {"bell", "outline/bell"},
    {"brain", "outline/brain"},
    {"brain.head.profile", "outline/brain"},
    {"bubble.left.and.bubble.right", "outline/messages"},
    {"calendar", "outline/calendar"},
    {"calendar.badge.checkmark", "outline/calendar-check"},
    {"camera", "outline/camera"},
    {"chart.bar", "outline/chart-bar"},
    {"checklist", "outline/list-check"},
    {"checkmark", "outline/check"},
    {"checkmark.circle", "outline/circle-check"},
    {"checkmark.circle.fill", "filled/circle-check"},
    {"checkmark.shield.fill", "filled/shield-check"},
    {"chevron.down", "outline/chevron-down"},
    {"chevron.left", "outline/chevron-left"},
    {"chevron.right", "outline/chevron-right"},
    {"circle", "outline/circle"},
    {"circle.lefthalf.filled", "outline/circle-half-2"},
    {"clock", "outline/clock"},
    {"clock.arrow.circlepath", "outline/history"},
    {"clock.badge.exclamationmark", "outline/clock-exclamation"},
    {"cpu", "outline/cpu"},
    {"doc.badge.arrow.up", "outline/file-upload"},
    {"doc.fill", "filled/file"},
    {"doc.richtext", "outline/file-description"},
    {"doc.text", "outline/file-text"},
    {"ellipsis", "outline/dots"},
    {"envelope", "outline/mail"},
    {"exclamationmark.shield.fill", "filled/shield-lock"},
    {"exclamationmark.triangle", "outline/alert-triangle"},
    {"exclamationmark.triangle.fill", "filled/alert-triangle"},
    {"eye", "outline/eye"},
    {"flame.fill", "filled/flame"},
    {"folder", "outline/folder"},
    {"folder.badge.plus", "outline/folder-plus"},
    {"folder.badge.questionmark", "outline/folder-question"},
    {"folder.fill", "filled/folder"},
    {"gearshape", "outline/settings"},
    {"globe", "outline/world"},
    {"hourglass.circle.fill", "filled/hourglass"},
    {"internaldrive", "outline/server"},
    {"link", "outline/link"},
    {"lock.doc.fill", "outline/file-lock"},
    {"lock.fill", "filled/lock"},
    {"lock.shield", "outline/shield-lock"},
    {"lock.shield.fill", "filled/shield-lock"},
    {"macwindow", "outline/app-window"},
    {"magnifyingglass", "outline/search"},
    {"memorychip", "outline/cpu-2"},
    {"minus.circle", "outline/circle-minus"},
    {"network.slash", "outline/wifi-off"},
    {"paperplane", "outline/send"},
    {"person.2", "outline/users"},
    {"person.crop.circle", "outline/user-circle"},
    {"person.text.rectangle", "outline/id"},
    {"photo", "outline/photo"},
    {"plus", "outline/plus"},
    {"rectangle.on.rectangle.angled", "outline/copy"},
    {"rectangle.portrait.and.arrow.right", "outline/logout"},
    {"sidebar.leading", "outline/layout-sidebar"},
    {"sparkle", "outline/sparkles"},
    {"square.and.arrow.down", "outline/download"},
    {"square.and.pencil", "outline/edit"},
    {"square.grid.2x2", "outline/layout-grid"},
    {"square.on.square", "outline/copy"},
    {"star.fill", "filled/star"},
    {"stethoscope", "outline/stethoscope"},
    {"stop.fill", "filled/player-stop"},
    {"tablecells", "outline/table"},
    {"trash", "outline/trash"},
    {"trophy", "outline/trophy"},
    {"wand.and.stars", "outline/wand"},
    {"waveform.path.ecg", "outline/activity-heartbeat"},
    {"wrench.and.screwdriver", "outline/tool"},
    {"wrench.and.screwdriver.fill", "outline/tools"},
    {"xmark.circle.fill", "filled/circle-x"},
};

}  // namespace

// The span and the views in it refer to constants that live as long as the program, so callers may
// keep them without copying.
std::span<const std::pair<std::string_view, std::string_view>> symbolTable() { return kSymbols; }

// The match is exact, with no fallback from a variant to its base symbol: "bell.fill" finds
// nothing although "bell" has a row. Nor can the style be worked out from the name, since
// "lock.doc.fill" maps to an outline icon; the table alone decides.
std::optional<std::string_view> tablerIconForSymbol(std::string_view symbol) {
    // Finds the first row whose name is not less than symbol. The comparison must order names just
    // as the table is sorted, which for string_view means byte by byte, with a shorter name before
    // any longer one that starts with it.
    const auto it = std::lower_bound(std::begin(kSymbols), std::end(kSymbols), symbol,
                                     [](const auto& row, std::string_view name) { return row.first < name; });
    // A lower bound is only a candidate. For "bell.fill" it stops at "brain", the next larger
    // name, so equality has to be checked; a name after "xmark.circle.fill" gives the end, which
    // must be ruled out before it is dereferenced.
    if (it == std::end(kSymbols) || it->first != symbol) return std::nullopt;
    return it->second;
}

}  // namespace zorvy
