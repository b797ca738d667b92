// Handing a verified archive to an updater: the bundled program first, the generated script after it.

#include "BackgroundTask.h"
#include "Desktop.h"
#include "Failure.h"
#include "Installer.h"
#include "Logging.h"
#include "ReadyFlag.h"
#include "UpdateService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

namespace {

#ifdef Q_OS_WIN
// Each name serves twice: the program is looked up beside the executable and copied under the same
// name, and the script is read from the resources and written out under its own.
const QString kUpdaterProgram = QStringLiteral("qmv_updater.exe");
const QString kScriptName = QStringLiteral("apply_update.ps1");
#else
const QString kUpdaterProgram = QStringLiteral("qmv_updater");
const QString kScriptName = QStringLiteral("apply_update.sh");
#endif

/// A fresh folder "{prefix}XXXXXX" in `tempFolder`.
std::unique_ptr<QTemporaryDir> freshTempFolder(const QString &tempFolder, const QString &prefix)
{
    // QTemporaryDir replaces the six X with random characters and deletes the folder when the
    // object is destroyed, unless auto-remove is switched off. The caller therefore decides how
    // long the folder lives.
    auto folder =
        std::make_unique<QTemporaryDir>(QDir(tempFolder).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!folder->isValid())
        throw ExternalFailure(folder->errorString());
    return folder;
}

} // namespace

QCoro::Task<bool> UpdateService::waitForReadyFile(QString flagPath)
{
    // With the default limit of 5 seconds and a pause of 120 ms, the loop looks about 42 times. A
    // limit of zero skips the loop and leaves only the last check.
    const QDeadlineTimer deadline(m_config.readyTimeout);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(flagPath))
            co_return true;
        co_await m_lifetime.guard(QCoro::sleepFor(std::chrono::milliseconds(120)));
    }
    // The last check takes the flag when it is still free: an updater that answers later finds it taken.
    if (QFileInfo::exists(flagPath))
        co_return true;
    if (ReadyFlag::claim(flagPath))
        co_return false;
    // A claim can fail because the flag appeared since the line above, or because it could not be
    // created. Only a flag that exists counts as an answer.
    co_return QFileInfo::exists(flagPath);
}

std::pair<QString, QStringList> UpdateService::scriptCommand(const QString &scriptPath,
                                                             const UpdaterArguments &arguments)
{
#ifdef Q_OS_WIN
    // PowerShell hands everything after -File and the script path to the script, so its own
    // options have to come first. The preserve list travels as one string: {".env", "data"} would
    // become ".env;data".
    QStringList powerShellArguments = {QStringLiteral("-NoProfile"),
                                       QStringLiteral("-ExecutionPolicy"),
                                       QStringLiteral("Bypass"),
                                       QStringLiteral("-WindowStyle"),
                                       QStringLiteral("Hidden"),
                                       QStringLiteral("-File"),
                                       scriptPath,
                                       QStringLiteral("-AppDir"),
                                       arguments.appDir,
                                       QStringLiteral("-ZipPath"),
                                       arguments.zipPath,
                                       QStringLiteral("-TargetExe"),
                                       arguments.targetExe,
                                       QStringLiteral("-SourcePid"),
                                       QString::number(arguments.sourcePid),
                                       QStringLiteral("-Preserve"),
                                       arguments.preserve.join(QLatin1Char(';')),
                                       QStringLiteral("-ReadyFile"),
                                       arguments.readyFile};
    // The option is left out altogether when there is no result file, rather than passed with an
    // empty value.
    if (!arguments.resultFile.isEmpty())
        powerShellArguments << QStringLiteral("-ResultFile") << arguments.resultFile;
    return {Platform::powerShellExecutable(), powerShellArguments};
#else
    // Naming the shell as the program means the script file needs no execute permission.
    return {QStringLiteral("/bin/sh"), QStringList{scriptPath} + arguments.toArguments()};
#endif
}

QString UpdateService::createFallbackUpdaterScript(const QString &tempFolder)
{
    auto folder = freshTempFolder(tempFolder, QStringLiteral("qmv_update_script_"));
    folder->setAutoRemove(false); // the script runs after this process has ended
    QFile source(QStringLiteral(":/velora/update/") + kScriptName);
    if (!source.open(QIODevice::ReadOnly))
        throw ExternalFailure(source.errorString());
    QByteArray text = source.readAll();
#ifdef Q_OS_WIN
    // Windows PowerShell reads a script without a byte order mark in the ANSI code page.
    text.prepend("\xEF\xBB\xBF");
#endif
    QFile script(folder->filePath(kScriptName));
    // QFile buffers its writes, so a full disk may show only at the flush; checking all three
    // steps keeps a truncated script from being started.
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size() || !script.flush())
        throw ExternalFailure(script.errorString());
    // The file is closed and the folder object destroyed on return, while the folder itself stays
    // on disk for the caller to use.
    return script.fileName();
}

// The arguments must name the same flag as flagPath, or the wait would watch a file the updater
// was never told about. The parameters are taken by value because the coroutine keeps using them
// after it has suspended.
QCoro::Task<bool> UpdateService::startUpdaterCopy(QString updater, QStringList arguments, QString flagPath)
{
    auto folder = freshTempFolder(m_config.tempFolder, QStringLiteral("qmv_updater_"));
    folder->setAutoRemove(false); // the copy runs while the installation is replaced
    const QString copy = folder->filePath(kUpdaterProgram);
    // QFile::copy does not overwrite, which the fresh folder makes irrelevant, and it carries the
    // file's permissions over to the copy.
    if (!QFile::copy(updater, copy))
        throw ExternalFailure(QStringLiteral("无法复制更新器到 %1").arg(copy));
    // A successful start shows only that the process was created; the flag awaited below is what
    // confirms the updater.
    if (!m_desktop.startDetached(copy, arguments))
        throw ExternalFailure(QStringLiteral("无法启动 %1").arg(copy));
    co_return co_await m_lifetime.guard(waitForReadyFile(flagPath));
}

QCoro::Task<> UpdateService::launchAutomaticZipUpdate(QString zipPath)
{
    // For an executable at /opt/velora/velora, the installation folder is /opt/velora and the
    // target is velora. The ready file is filled in separately for each updater tried.
    const QFileInfo executable(m_config.executablePath);
    UpdaterArguments arguments{executable.absolutePath(), zipPath, executable.fileName(), m_config.processId,
                               {QStringLiteral(".env")},  {},      m_config.resultFile};

    // Each updater gets its own hand-off folder, removed (with its flag) however the wait ends.
    const QString bundled = QDir(arguments.appDir).filePath(kUpdaterProgram);
    // An installation without the bundled program goes straight to the script.
    if (QFileInfo::exists(bundled)) {
        const auto handoff = freshTempFolder(m_config.tempFolder, QStringLiteral("qmv_update_handoff_"));
        arguments.readyFile = handoff->filePath(QStringLiteral("ready.flag"));
        // Failing to copy, start or wait is only logged here, so that the script still gets its
        // turn.
        try {
            const bool ready = co_await m_lifetime.guard(
                startUpdaterCopy(bundled, arguments.toArguments(), arguments.readyFile));
            if (ready)
                co_return;
            qCWarning(lcUpdate).noquote()
                << QStringLiteral("捆绑更新器未在超时内确认启动，回退到脚本更新器。");
        } catch (const std::exception &) {
            qCWarning(lcUpdate).noquote() << QStringLiteral("启动捆绑更新器失败，回退到脚本更新器: ") +
                                                 failureText(std::current_exception());
        }
    }

#ifndef Q_OS_WIN
    // The shell script needs no archive tool: it is given the archive extracted and checked here, by the
    // same steps the updater program takes, on the pool. (PowerShell extracts by itself.)
    const auto work = freshTempFolder(m_config.tempFolder, QStringLiteral("Velora_Update_"));
    // The work folder deletes itself if a later step throws; auto-remove is switched off only
    // after the script has confirmed.
    arguments.workDir = work->path();
    // The lambda runs on another thread and so captures its own copies of the paths. An archive
    // that cannot be extracted or fails the payload check ends the hand-off before any script is
    // started.
    arguments.sourceDir = co_await m_lifetime.guard(runInBackground(
        [zipPath, extracted = work->filePath(QStringLiteral("extract")), targetExe = arguments.targetExe] {
            try {
                Installer::extractArchive(zipPath, extracted);
                const QString source = Installer::sourceRoot(extracted);
                Installer::checkPayload(source, targetExe);
                return source;
            } catch (const std::runtime_error &refusal) {
                // Rethrown as Failure with the same text, so what the installer said reaches the
                // message shown to the user.
                throw Failure(QString::fromUtf8(refusal.what()));
            }
        }));
#endif

    const auto handoff = freshTempFolder(m_config.tempFolder, QStringLiteral("qmv_update_handoff_"));
    // Must be set before scriptCommand() runs, since that copies the path into the script's
    // arguments.
    arguments.readyFile = handoff->filePath(QStringLiteral("ready.flag"));
    const auto [program, scriptArguments] =
        scriptCommand(createFallbackUpdaterScript(m_config.tempFolder), arguments);
    const bool started = m_desktop.startDetached(program, scriptArguments);
    // If the start fails there is nothing to wait for; both cases end with the same message.
    if (!started || !co_await m_lifetime.guard(waitForReadyFile(arguments.readyFile)))
        throw Failure(QStringLiteral("自动更新器启动超时，请稍后重试。"));
#ifndef Q_OS_WIN
    work->setAutoRemove(false); // the script removes it when it is done
#endif
}
