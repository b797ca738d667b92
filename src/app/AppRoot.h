#pragma once

#include "BackgroundBuildController.h"
#include "Desktop.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "Settings.h"
#include "WindowPlacement.h"
#include "WorkspaceScreen.h"

#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

/// The composition root: creates the settings, the store, the image cache and the desktop operations once,
/// builds the workspace screen over them, and shows it through the application root view. Everything below
/// is handed what it needs from here; nothing reaches for a global.
///
/// Members go in the reverse order of their teardown: the engine (and every view) first, then the screen
/// and its flows, then the image cache (which waits for its decodes), then the store.
class AppRoot
{
public:
    struct Options
    {
        /// The database file; empty: "qmv_chat_local.db" in the per-user data folder.
        QString databasePath;
        /// The configuration; null: the process environment and the ".env" files.
        std::unique_ptr<Settings> settings;
        /// Opening links, folders and programs; null: the system's.
        std::unique_ptr<Desktop> desktop;
        /// This build's version and update source (the program's own `BuildInfo`); tests keep the defaults,
        /// which check for no updates.
        QString version = QLatin1String(Versions::kCurrent);
        QUrl updateMetadataUrl;
        QByteArray updatePublicKeyBase64;
        /// Where the window's size and place are kept between runs; empty: not kept (tests).
        QString windowStateFile;
        /// The screen area the window opens in; none: the available area of its screen.
        std::optional<QRect> screenArea;
    };

    AppRoot();
    explicit AppRoot(Options options);
    ~AppRoot();

    /// Builds the window; false when the root view could not be created.
    bool load();

    QQuickWindow *window() const;
    /// Shows the window over the others and gives it the keyboard (a later start of the program asked).
    void bringWindowForward() const;
    QQmlApplicationEngine &engine() { return *m_engine; }
    WorkspaceScreen &screen() { return m_screen; }
    ImageCache &images() { return m_images; }

    /// The per-user database file.
    static QString defaultDatabasePath();
    /// The update source this build names, and this process as the updater must see it.
    static UpdateConfig updateConfig(const Options &options);

private:
    /// Removes the image disk cache that earlier releases kept under the per-user cache folder.
    static void removeEarlierImageDiskCache();

    std::unique_ptr<Settings> m_settings;
    LocalStorageService m_store;
    ImageCache m_images;
    std::unique_ptr<Desktop> m_desktop;
    WindowPlacement m_placement;
    std::optional<QRect> m_screenArea;
    BackgroundBuildController m_buildController;
    WorkspaceScreen m_screen;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};
