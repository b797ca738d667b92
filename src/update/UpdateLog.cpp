#include "UpdateLog.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcUpdate, "velora.update", QtWarningMsg)

namespace UpdateLog {
void diagnostic(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
} // namespace UpdateLog
