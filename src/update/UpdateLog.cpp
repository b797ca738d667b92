/*
 * Writes diagnostics to standard error as UTF-8, flushed immediately.
 */
#include "UpdateLog.h"

#include <cstdio>

namespace UpdateLog {
void diagnostic(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}
} // namespace UpdateLog
