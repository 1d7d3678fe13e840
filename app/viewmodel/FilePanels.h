#pragma once
// The file panels the view model asks the user through: choosing a folder, choosing
// images, choosing where to save a file. Each is asynchronous: the call returns at once and
// `done` runs later on the interface thread, exactly once, with the choice or nothing when
// the user cancelled; a confirmed choice that names no local file comes as an empty path. The application's panels are QtQuick.Dialogs (QuickFilePanels);
// tests script them. Interface thread.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zorvy {

// What the user reads when a confirmed panel names no local file (an address of another
// kind, say).
inline constexpr const char* kUnusableChoice = "That place can't be used. Choose a file or folder on this computer.";

// What a save panel proposes.
struct SavePanelRequest {
    QString proposedFileName;  // e.g. "zorvy-account-export.json"
    // The file kinds the panel allows, as name filters ("JSON (*.json)"); empty: any.
    QStringList nameFilters;
    // The panel's title and accept button, English (the panel translates them); empty: the
    // panel's own.
    QString title;
    QString acceptLabel;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // One folder, as a local path ("Choose a folder Zorvy AI may work in", "Allow Folder").
    virtual void chooseFolder(std::function<void(std::optional<QString> path)> done) = 0;
    // Image files (PNG, JPEG, GIF, WebP, HEIC), as local paths in the panel's order; an
    // empty list when cancelled ("Choose up to three images", "Attach").
    virtual void chooseImages(std::function<void(QStringList paths)> done) = 0;
    // The local path to save to.
    virtual void chooseSaveLocation(const SavePanelRequest& request,
                                    std::function<void(std::optional<QString> path)> done) = 0;
};

}  // namespace zorvy
