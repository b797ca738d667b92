#include "InstallFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace InstallFailure {

namespace {
/// A note is a few lines; anything larger is not one.
constexpr qint64 kMaxNoteBytes = 64 * 1024;
} // namespace

QString message(const QString &reason, const QString &zipPath)
{
    return QStringLiteral("更新未能安装：%1\n\n更新包保留在：%2")
        .arg(reason, QDir::toNativeSeparators(zipPath));
}

bool leave(const QString &path, const QString &message)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(message.toUtf8());
    return file.commit();
}

std::optional<QString> take(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxNoteBytes);
    file.close();
    // Shown once: a note that cannot be removed would otherwise come back at every start.
    if (!file.remove())
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace InstallFailure
