/*
 * Finds the folders for the program, its settings and its data, and hands links to the system's
 * opener, with the platform differences kept here.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace Platform {

namespace {
const QString kProductFolder = QStringLiteral("Velora");
}

QString executableDirectory()
{
    const QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        return QDir::currentPath();
    // Symbolic links are resolved first, so a start through a link still gives the real program's
    // folder.
    return QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
}

std::optional<QString> userSettingsFolder()
{
    // Checked on every platform: when the variable is set it wins over the configuration folder
    // used below.
    const QString localAppData = qEnvironmentVariable("LOCALAPPDATA");
    if (!localAppData.isEmpty())
        return QDir(localAppData).filePath(kProductFolder);
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(kProductFolder);
#endif
}

// True means the opener was started, not that the page was shown.
bool openUrl(const QUrl &url)
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("explorer.exe");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // The URL is one argument; nothing passes through a shell.
    return QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)});
}

QString appDataDirectory()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(path);
    return path;
}

} // namespace Platform
