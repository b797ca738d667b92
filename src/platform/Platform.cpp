/*
 * Answers where things live on this system, from environment variables and Qt's standard
 * locations. Nothing is cached, so each call looks again. The application data paths depend on the
 * organisation and application names, which must be set before they are asked for.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform {

namespace {
const QString kProductFolder = QStringLiteral("Velora");
}

QString executableDirectory()
{
    const QString path = QCoreApplication::applicationFilePath();
    // The path is empty before QCoreApplication exists; the current folder then stands in.
    if (path.isEmpty())
        return QDir::currentPath();
    return QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
}

std::optional<QString> userSettingsFolder()
{
    const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
    // Checked on every system, so a set LOCALAPPDATA wins over the XDG folder too.
    if (!localAppData.isEmpty())
        return QDir(localAppData).filePath(kProductFolder);
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(kProductFolder);
#endif
}

QString appDataDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(path);
    return path;
}

QString runtimeDirectory()
{
#ifdef Q_OS_WIN
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
#else
    const QString path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
    QDir().mkpath(path);
    return path;
}

QString powerShellExecutable()
{
    QString systemRoot = qEnvironmentVariable("SystemRoot");
    // An unset and an empty variable both read as empty and take the default.
    if (systemRoot.isEmpty())
        systemRoot = QStringLiteral("C:\\Windows");
    return QDir::toNativeSeparators(
        QDir(systemRoot).filePath(QStringLiteral("System32/WindowsPowerShell/v1.0/powershell.exe")));
}

QString pictureFolder()
{
    return pictureFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                         QDir::homePath());
}

QString pictureFolder(const QString &pictures, const QString &home)
{
    // A path that is missing or names a file fails isDir() and gives way to `home`, which is
    // returned unchecked.
    return !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : home;
}

} // namespace Platform
