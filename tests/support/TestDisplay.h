#pragma once

#include <QByteArray>
#include <QtGlobal>

/// Window tests use the display the test scripts start, when there is one, and run offscreen otherwise.
/// Called before the application object is created.
inline void useTestDisplay()
{
    const QByteArray display = qgetenv("VELORA_TEST_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
}
