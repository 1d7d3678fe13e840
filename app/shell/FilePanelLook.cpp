#include "app/shell/FilePanelLook.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

namespace zorvy {

namespace {

// The first item below `root` (itself included) for which `match` holds, depth first.
QQuickItem* firstBelow(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
    if (!root) return nullptr;
    if (match(root)) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = firstBelow(child, match)) return found;
    return nullptr;
}

bool isPathBar(QQuickItem* item) { return item->inherits("QQuickFolderBreadcrumbBar"); }

// The popup item (a child of the window's overlay) that holds `item`.
QQuickItem* panelOf(QQuickItem* item) {
    while (item && item->parentItem() && !item->parentItem()->inherits("QQuickOverlay")) item = item->parentItem();
    return item;
}

// QPlatformDialogHelper::StandardButton's values (those of QDialogButtonBox) of the buttons
// a panel accepts with.
constexpr int kSaveButton = 0x00000800;
constexpr int kOpenButton = 0x00002000;

// The panel's own button of `kind` in its button box, or null.
QObject* standardButton(QObject* box, int kind) {
    const int index = box->metaObject()->indexOfMethod("standardButton(QPlatformDialogHelper::StandardButton)");
    if (index < 0) return nullptr;
    QObject* button = nullptr;
    box->metaObject()->method(index).invoke(box, Qt::DirectConnection, QGenericReturnArgument("QQuickAbstractButton*", &button),
                                            QGenericArgument("QPlatformDialogHelper::StandardButton", &kind));
    return button;
}

}  // namespace

FilePanelLook::FilePanelLook(QObject* parent) : QObject(parent) {}

int FilePanelLook::dress(QQuickWindow* window) {
    nameField_ = nullptr;
    typed_.clear();
    if (!window) return 0;
    int dressed = 0;
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        // Popups are drawn in the overlay; a Qt panel is the one with a path bar.
        for (QQuickItem* popup : layer->childItems()) {
            if (!popup->isVisible() || !firstBelow(popup, isPathBar)) continue;
            dressPanel(popup);
            ++dressed;
        }
    }
    return dressed;
}

void FilePanelLook::dressPanel(QQuickItem* panel) {
    // The popup item's palette is the popup's: every control of the panel inherits it.
    if (auto* palette = panel->property("palette").value<QObject*>()) {
        palette->setProperty("light", surface_);
        palette->setProperty("midlight", pressedSurface_);
        palette->setProperty("highlightedText", selectedText_);
    }
    if (QQuickItem* bar = firstBelow(panel, isPathBar)) {
        if (auto* background = bar->property("background").value<QObject*>()) background->setProperty("color", pathBar_);
    }
    QQuickItem* field = firstBelow(panel, [](QQuickItem* item) {
        return item->objectName() == QLatin1String("fileNameTextField");
    });
    if (!field || !field->isVisible()) return;
    nameField_ = field;
    connect(field, SIGNAL(accepted()), this, SLOT(acceptTypedName()), Qt::UniqueConnection);
    connect(field, SIGNAL(textEdited()), this, SLOT(keepTypedName()), Qt::UniqueConnection);
    // The panel's own tab order passes the name field by (from the list straight to the
    // filter), so the save panel opens with the keyboard in it, the name before its
    // extension selected: typing replaces it.
    const QString name = field->property("text").toString();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    field->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 0), Q_ARG(int, int(dot > 0 ? dot : name.size())));
}

void FilePanelLook::keepTypedName() {
    if (sender() == nameField_) typed_ = nameField_->property("text").toString();
}

// Once the user's editing ends the panel shows only the file name of what was typed; any
// other text is the panel's own (a row chosen, a folder opened), and no typed path holds.
QString FilePanelLook::typedPath() const {
    if (!nameField_) return {};
    const QString shown = nameField_->property("text").toString();
    if (shown != typed_ && shown != QFileInfo(typed_).fileName()) return {};
    const QString typed = typed_.trimmed();
    if (typed.startsWith(QLatin1String("~/"))) return QDir::cleanPath(QDir::home().filePath(typed.mid(2)));
    return QDir::isAbsolutePath(typed) ? QDir::cleanPath(typed) : QString();
}

// Return in the file-name field: the accept button's press, once the field has handed its
// text to the panel (it does so when its editing finishes, after this signal).
void FilePanelLook::acceptTypedName() {
    auto* field = qobject_cast<QQuickItem*>(sender());
    if (!field || field->property("text").toString().trimmed().isEmpty()) return;
    QQuickItem* box = firstBelow(panelOf(field), [](QQuickItem* item) { return item->inherits("QQuickDialogButtonBox"); });
    if (!box) return;
    QObject* accept = standardButton(box, kSaveButton);
    if (!accept) accept = standardButton(box, kOpenButton);
    if (!accept || !accept->property("enabled").toBool()) return;
    QMetaObject::invokeMethod(accept, "clicked", Qt::QueuedConnection);
}

}  // namespace zorvy
