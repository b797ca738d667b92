// qmv_updater: installs a downloaded update once the application has exited.
//
//   qmv_updater --app-dir=… --zip-path=… --target-exe=… --source-pid=… --preserve=.env --ready-file=…
//               [--result-file=…]
//
// It claims the ready flag (standing down if the application already gave up on it), waits up to
// 120 s for the application to end, extracts the archive into a work folder, checks that it holds the
// program, swaps it into the application folder keeping the preserved files, renames a folder named
// after the old version after the new one, removes the installed archive and its own temporary copy,
// and starts the target. It never installs into a folder a package manager owns, whoever runs it. A
// failure at any step leaves the application folder as it was, restarts the old version and leaves the
// reason in the result file for the application to show.

#include "InstallFailure.h"
#include "Installer.h"
#include "ReadyFlag.h"
#include "UpdaterArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

enum ExitCode { Installed = 0, Failed = 1, BadArguments = 2, StoodDown = 3 };

void report(const QString &line)
{
    std::fprintf(stderr, "qmv_updater: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

bool startTarget(const QString &appDir, const QString &targetExe)
{
    const QString target = QDir(appDir).filePath(targetExe);
    return QFileInfo::exists(target) && QProcess::startDetached(target, {}, appDir);
}

/// This program runs from a copy in a folder of its own ("qmv_updater_…" in the temporary folder); once
/// its work is done the folder has no use.
void removeOwnCopy()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    if (folder.dirName().startsWith(QLatin1String("qmv_updater_")))
        QDir(folder.absolutePath()).removeRecursively();
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    ::umask(022); // nothing this program creates is writable by group or others
#endif
    QCoreApplication application(argc, argv);
    QString error;
    const auto arguments = UpdaterArguments::parse(application.arguments().mid(1), &error);
    if (!arguments) {
        report(error);
        return BadArguments;
    }
    if (!arguments->readyFile.isEmpty() && !ReadyFlag::claim(arguments->readyFile)) {
        report(QStringLiteral("the application no longer waits for this updater; standing down"));
        return StoodDown;
    }

    if (!Installer::waitForProcessExit(arguments->sourcePid, 120'000))
        report(
            QStringLiteral("process %1 still runs after 120 s; installing anyway").arg(arguments->sourcePid));

    // The reason goes to standard error and, for the application's next start, to the result file.
    const auto leaveFailure = [&arguments](const QString &reason) {
        const QString message = InstallFailure::message(reason, arguments->zipPath);
        report(message);
        if (!arguments->resultFile.isEmpty() && !InstallFailure::leave(arguments->resultFile, message))
            report(QStringLiteral("cannot write the result file %1").arg(arguments->resultFile));
    };

    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("Velora_Update_XXXXXX")));
    QString appDir = arguments->appDir;
    try {
        if (const auto refusal = Installer::refusalFor(appDir); refusal != Installer::Refusal::none)
            throw std::runtime_error(Installer::refusalText(refusal, appDir).toStdString());
        if (!work.isValid())
            throw std::runtime_error("无法创建临时目录");
        const QString extracted = work.filePath(QStringLiteral("extract"));
        Installer::extractArchive(arguments->zipPath, extracted);
        const QString source = Installer::sourceRoot(extracted);
        Installer::checkPayload(source, arguments->targetExe);
        Installer::install(source, appDir, arguments->preserve, arguments->targetExe);
        if (source != extracted)
            appDir = Installer::renameToVersion(appDir, QFileInfo(source).fileName());
    } catch (const std::exception &failure) {
        leaveFailure(QString::fromUtf8(failure.what()));
        startTarget(appDir, arguments->targetExe);
        return Failed;
    }
    // Installed: the downloaded archive has done its work.
    QFile::remove(arguments->zipPath);
    removeOwnCopy();
    if (!startTarget(appDir, arguments->targetExe)) {
        leaveFailure(QStringLiteral("新版本已安装，但无法启动 %1").arg(arguments->targetExe));
        return Failed;
    }
    return Installed;
}
