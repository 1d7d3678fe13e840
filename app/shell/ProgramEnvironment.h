#pragma once
// What the program settles in its own process environment before the application object
// exists: how the math views' web engine is sandboxed and which file chooser the dialogs
// hand their requests to, and where the program's own executable is. Called from main,
// before the application object.
#include <filesystem>

namespace zorvy {

// Chromium refuses to start its sandbox for the root user and ends the process. For root
// (effective user id 0) the web engine starts without it (QTWEBENGINE_DISABLE_SANDBOX),
// said once on standard error; any other user keeps the sandbox. A value the caller set
// stays. True when this call switched the sandbox off.
bool prepareWebEngineSandbox(unsigned effectiveUserId);

// The desktop's own file chooser: when QT_QPA_PLATFORMTHEME is unset and the XDG desktop
// portal (org.freedesktop.portal.Desktop) has an owner on the session bus, Qt's portal
// platform theme is chosen, so the dialogs open the desktop's chooser. True when the
// dialogs go to a desktop chooser (the portal, or a theme the caller set that has one:
// xdgdesktopportal, flatpak, snap, gtk3); false: the program's own choosers.
bool preferDesktopFileChooser();

// The running executable (/proc/self/exe, links resolved); for an executable replaced on
// disk while it runs (an update), the file now at its path.
std::filesystem::path runningExecutable();

}  // namespace zorvy
