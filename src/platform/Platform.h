#pragma once

#include <QString>

#include <optional>

/// The few operations that differ between desktop systems.
namespace Platform {

/// Folder of the running executable, links resolved.
QString executableDirectory();

/// Per-user folder of the third ".env" candidate: "%LOCALAPPDATA%\Velora" when LOCALAPPDATA is set;
/// elsewhere than Windows, "$XDG_CONFIG_HOME/Velora" (or "~/.config/Velora") when it is not.
std::optional<QString> userSettingsFolder();

/// Per-user application data folder (the database lives here); created if missing.
QString appDataDirectory();

/// Per-user folder for the program's lock and socket files, which only this user can reach: the runtime
/// folder ("$XDG_RUNTIME_DIR") where there is one, on Windows the local application data folder; created if
/// missing.
QString runtimeDirectory();

/// PowerShell under "SystemRoot" (or C:\Windows), which runs the script updater on Windows.
QString powerShellExecutable();

/// Where the image picker opens first: the user's pictures folder, or the home folder when there is none.
QString pictureFolder();
/// pictureFolder()'s rule: `pictures` when it is a folder, otherwise `home`.
QString pictureFolder(const QString &pictures, const QString &home);

} // namespace Platform
