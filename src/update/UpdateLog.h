#pragma once

#include "Logging.h"

#include <QString>

namespace UpdateLog {
/// A plain diagnostic line on standard error; never shown to the user.
void diagnostic(const QString &line);
} // namespace UpdateLog
