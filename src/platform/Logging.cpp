/*
 * Defines the logging categories; info and above are on by default, debug output needs a rule.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcPlatform, "velora.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDb, "velora.db", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNet, "velora.net", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "velora.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDownload, "velora.download", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "velora.update", QtInfoMsg)
