#include "Desktop.h"

#include "Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

std::pair<QString, QStringList> SystemDesktop::openUrlCommand(const QUrl &url)
{
#ifdef Q_OS_WIN
    return {QStringLiteral("explorer.exe"), {url.toString(QUrl::FullyEncoded)}};
#else
    return {QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}};
#endif
}

std::pair<QString, QStringList> SystemDesktop::revealFileCommand(const QString &filePath)
{
#ifdef Q_OS_WIN
    // Two arguments: the path is quoted on its own when it holds spaces, and a comma in it stays its own.
    return {QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), QDir::toNativeSeparators(filePath)}};
#else
    // The freedesktop opener has no "select this file": it opens the folder that holds it.
    return {QStringLiteral("xdg-open"), {QFileInfo(filePath).absolutePath()}};
#endif
}

bool SystemDesktop::openUrl(const QUrl &url)
{
    const auto [program, arguments] = openUrlCommand(url);
    return startDetached(program, arguments);
}

bool SystemDesktop::revealFile(const QString &filePath)
{
    const auto [program, arguments] = revealFileCommand(filePath);
    return startDetached(program, arguments);
}

bool SystemDesktop::startDetached(const QString &program, const QStringList &arguments)
{
    if (QProcess::startDetached(program, arguments))
        return true;
    qCWarning(lcPlatform) << "Could not start" << program;
    return false;
}
