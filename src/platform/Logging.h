#pragma once

#include <QLoggingCategory>

// One category per subsystem; enable with QT_LOGGING_RULES="velora.*.debug=true".
// Never log the API key or image bytes.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // velora.platform
Q_DECLARE_LOGGING_CATEGORY(lcDb)       // velora.db
Q_DECLARE_LOGGING_CATEGORY(lcNet)      // velora.net
Q_DECLARE_LOGGING_CATEGORY(lcUi)       // velora.ui
Q_DECLARE_LOGGING_CATEGORY(lcDownload) // velora.download
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // velora.update
