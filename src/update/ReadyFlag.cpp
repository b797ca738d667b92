/*
 * Claims a flag file by exclusive creation, so only one caller succeeds.
 */
#include "ReadyFlag.h"

#include <QFile>

namespace ReadyFlag {

bool claim(const QString &path)
{
    QFile flag(path);
    if (!flag.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    flag.write("ready");
    return true;
}

} // namespace ReadyFlag
