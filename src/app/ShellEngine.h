#pragma once

class QQmlEngine;

/// Prepares a QML engine for the application's screens: the image provider for images held in memory
/// and a network access manager with an on-disk cache for images shown from URLs.
namespace ShellEngine {

void configure(QQmlEngine &engine);

/// Where StudioShell.qml lives inside the application.
inline constexpr const char *kShellUrl = "qrc:/qt/qml/Velora/App/qml/StudioShell.qml";

} // namespace ShellEngine
