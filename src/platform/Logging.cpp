#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "velora.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDb, "velora.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNet, "velora.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "velora.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDownload, "velora.download", QtInfoMsg)
// Outcomes of the update check for packagers and support; off unless enabled.
Q_LOGGING_CATEGORY(lcUpdate, "velora.update", QtWarningMsg)
