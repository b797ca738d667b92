#pragma once

#include "ChatWorkspace.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "RecordingDesktop.h"
#include "Settings.h"

#include <QTemporaryDir>

/// What the application root hands a workspace screen, over a fresh database file per test.
struct ScreenServices
{
    QTemporaryDir dir;
    LocalStorageService store{dir.filePath(QStringLiteral("qmv_chat_local.db"))};
    FixedSettings settings;
    ImageCache images;
    RecordingDesktop desktop;
    WorkspaceServices handed() { return {store, settings, images, desktop}; }
};
