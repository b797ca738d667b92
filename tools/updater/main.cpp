// qmv_updater: installs a downloaded update once the application has exited.
//
//   qmv_updater --app-dir=… --zip-path=… --target-exe=… --source-pid=… --preserve=.env --ready-file=…
//
// It claims the ready flag (standing down if the application already gave up on it), waits up to
// 120 s for the application to end, extracts the archive into a work folder, mirrors it onto the
// application folder keeping the preserved files, and starts the target. Nothing in the application
// folder changes unless the whole archive extracted cleanly.

#include "Installer.h"
#include "ReadyFlag.h"
#include "UpdaterArguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

enum ExitCode { Installed = 0, Failed = 1, BadArguments = 2, StoodDown = 3 };

void report(const QString &line)
{
    std::fprintf(stderr, "qmv_updater: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

bool startTarget(const UpdaterArguments &arguments)
{
    const QString target = QDir(arguments.appDir).filePath(arguments.targetExe);
    return QFileInfo::exists(target) && QProcess::startDetached(target, {}, arguments.appDir);
}

} // namespace

int main(int argc, char *argv[])
{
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

    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("Velora_Update_XXXXXX")));
    try {
        if (!work.isValid())
            throw std::runtime_error("cannot create a work folder");
        const QString extracted = work.filePath(QStringLiteral("extract"));
        Installer::extractArchive(arguments->zipPath, extracted);
        Installer::mirror(Installer::sourceRoot(extracted), arguments->appDir, arguments->preserve);
        if (!startTarget(*arguments))
            throw std::runtime_error("the updated program cannot be started: " +
                                     arguments->targetExe.toStdString());
        return Installed;
    } catch (const std::exception &failure) {
        report(QStringLiteral("update failed: %1; the archive stays at %2")
                   .arg(QString::fromUtf8(failure.what()), arguments->zipPath));
        startTarget(*arguments);
        return Failed;
    }
}
