#pragma once

#include <QLoggingCategory>
#include <QString>

/// Outcomes of the update path for packagers and support (info level, off unless enabled).
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace UpdateLog {
/// A plain diagnostic line on standard error; never shown to the user.
void diagnostic(const QString &line);
} // namespace UpdateLog
