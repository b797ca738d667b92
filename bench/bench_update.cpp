// A 200 MB update package downloaded from a loopback server and verified, beside curl and sha256sum
// on the same file in the same run; with the longest stall of the UI thread while the progress dialog
// shows it, beside that of the same loop left idle for as long.

#include "BenchSupport.h"
#include "PackageServerProcess.h"
#include "ProcessDesktop.h"
#include "UpdateFlow.h"
#include "UpdateService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickView>
#include <QSignalSpy>

#include <cstdio>

// Measures how long the application takes to download and verify an update package, and sets every
// round beside curl and sha256sum working on the same package. A server in another process hands
// out the file, while the service is driven through its real flow with the QML dialog on screen. A
// handler on the flow's progress signal notes when the download gives way to verification and when
// verification ends, and a stall meter watches the event loop meanwhile. The ratios of the five
// rounds are collected and their spreads printed at the end.
Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_UpdatePlugin)

namespace {

// Must stay a multiple of the 1 MiB block that packageFile writes. It is 200 blocks now; any other
// size would be overshot by the last block, and the file would then fail the size check and be
// rewritten on each run.
constexpr qint64 kPackageSize = 200LL * 1024 * 1024;

QString benchDir()
{
    // The package stays here between runs, unlike everything under the temporary home that main
    // sets up.
    const QString dir = qEnvironmentVariable("VELORA_BENCH_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

/// The package, made once: bytes that do not compress, as a real archive's.
QString packageFile()
{
    const QString path = QDir(benchDir()).filePath("velora-bench-package.zip");
    // The size alone decides on reuse. A missing file reports 0 and one cut short by an
    // interrupted run reports less, so both are written again from the start.
    if (QFileInfo(path).size() == kPackageSize)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The fixed seed yields the same bytes whenever the package is made.
    QRandomGenerator generator(42);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < kPackageSize; written += block.size()) {
        // fillRange counts 32-bit words and not bytes: 1,048,576 / 4 = 262,144 of them fill the
        // block.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block);
    }
    return path;
}

/// Runs a program to its end; its wall time in ms and its standard output.
std::pair<double, QByteArray> runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // The limit is ten minutes. The wait also fails when the program could not be started, so a
    // missing tool ends the run here.
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    // The elements of a braced list are evaluated from left to right, so the clock is read before
    // the output is fetched. The time includes starting the process.
    return {clock.nsecsElapsed() / 1e6, process.readAllStandardOutput()};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    const auto load = requestedLoad();
    const QString package = packageFile();
    QTemporaryDir home;
    // Set before the service is created, so whatever looks up these variables from here on, child
    // processes included, is led to the temporary folder and not to the user's own.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    PackageServerProcess server;
    server.script("/Velora-bench.zip", {QJsonObject{{"status", 200}, {"file", package}}});
    const QString url = server.url("/Velora-bench.zip");

    ProcessDesktop desktop;
    desktop.pretendUpdaters = true;
    UpdateConfig config;
    config.executablePath = home.filePath("Velora/velora");
    QDir().mkpath(home.filePath("Velora"));
    // An updater the pretending desktop answers for, so the hand-off needs no real archive.
    QFile(home.filePath("Velora/qmv_updater")).open(QIODevice::WriteOnly);
    // The folder is created on demand, and a failure to do so is reported as no folder. The path
    // is captured by value, so the callback does not refer back to home.
    config.downloadsFolder = [folder = home.filePath("Downloads")] {
        return QDir().mkpath(folder) ? std::optional(folder) : std::nullopt;
    };
    config.tempFolder = home.path();
    UpdateService service(config, desktop);
    // sha256sum prints the digest first, as 64 hex digits, then the file name. This also reads the
    // whole package once before the first round.
    const QString expected = QString::fromLatin1(runProgram("sha256sum", {package}).second.left(64));

    std::printf("package: %s (%lld MB), loopback server in its own process; progress dialog in QML (%s)\n",
                qPrintable(package), static_cast<long long>(kPackageSize >> 20),
                qPrintable(QGuiApplication::platformName()));
    QList<double> downloadRatios, verifyRatios, totalRatios, stalls;
    for (int round = 1; round <= 5; ++round) {
        const auto runCurl = [&] {
            const QString curlTarget = home.filePath("curl.zip");
            const double curlMs = runProgram("curl", {"-s", "-o", curlTarget, url}).first;
            QFile::remove(curlTarget);
            // Hashes the package itself and not curl's copy, which is already removed; the bytes
            // are the same.
            return std::pair{curlMs, runProgram("sha256sum", {package}).first};
        };
        // The order alternates, so whichever runs second does not always find the file warmer.
        const bool curlFirst = round % 2 == 0;
        std::pair<double, double> tools;
        if (curlFirst)
            tools = runCurl();

        // The accepted offer as the user sees it: the real flow behind the real progress dialog.
        UpdateFlow flow(
            service, [](const QString &error) { qFatal("update failed: %s", qPrintable(error)); },
            [](int) {});
        // Declared after the flow, so it is destroyed first and the dialog never outlives the
        // object it points to.
        QQuickView view;
        // The import path and the initial properties have to be in place before setSource, which
        // loads the dialog and creates its root object.
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setInitialProperties({{"flow", QVariant::fromValue<QObject *>(&flow)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velora/Update/qml/UpdateDialogs.qml")));
        view.resize(800, 600);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the progress dialog's window was not shown");
        VersionInfo info;
        info.version = "1.3.0";
        info.downloadUrl = url;
        info.sha256 = expected;
        flow.showUpdateDialog(info);
        // The offer's first frames (the scene graph's start) are drawn before the download is timed.
        QSignalSpy frames(&view, &QQuickWindow::frameSwapped);
        waitUntil([&] { return frames.count() > 0; });
        QTest::qWait(200);

        qint64 reports = 0;
        double downloadMs = 0;
        double verifiedMs = 0;
        QElapsedTimer clock;
        QObject::connect(&flow, &UpdateFlow::progressChanged, [&] {
            // Counted before the check for empty progress, so the printed number of updates is
            // that of the signals.
            ++reports;
            const auto &progress = flow.progress();
            if (!progress)
                return;
            // The test for 0 keeps the time of the first verifying report; later reports of the
            // same phase must not move it.
            if (progress->phase == UpdateDownloadPhase::verifying && downloadMs == 0)
                downloadMs = clock.nsecsElapsed() / 1e6;
            // Reaching this phase means the checksum has been dealt with. Setting the time also
            // releases the wait below.
            if (progress->phase == UpdateDownloadPhase::preparingInstall)
                verifiedMs = clock.nsecsElapsed() / 1e6;
        });
        StallMeter meter;
        meter.start();
        clock.start();
        flow.downloadUpdate();
        if (!waitUntil([&] { return verifiedMs > 0; }, 600'000))
            qFatal("the download did not finish");
        const qint64 stall = meter.stop();
        const qint64 idleStall = idleLoopStall(int(verifiedMs));
        // Clears the downloaded package away, so that the next round starts with an empty folder
        // as this one did.
        for (const QString &name : QDir(home.filePath("Downloads")).entryList(QDir::Files))
            QFile::remove(home.filePath("Downloads/" + name));

        if (!curlFirst)
            tools = runCurl();
        const auto [curlMs, shaMs] = tools;
        // Both phase times come from one clock: with verification starting at 300 ms and ending at
        // 500 ms, verify is 200 ms and the speed 200 / 0.5 = 400 MB/s. Beside 250 ms of curl and
        // 160 ms of sha256sum the ratios are 1.20, 1.25 and 500 / 410 = 1.22.
        std::printf(
            "round %d (%s first): download %6.0f ms + verify %5.0f ms = %6.0f ms (%4.0f MB/s, %lld dialog "
            "updates) | curl -o %5.0f ms + sha256sum %5.0f ms = %6.0f ms | ratios: download %.2f, verify "
            "%.2f, "
            "total %.2f | longest UI stall %lld ms (idle loop %lld ms) | %s\n",
            round, curlFirst ? "curl" : "app", downloadMs, verifiedMs - downloadMs, verifiedMs,
            (kPackageSize >> 20) / (verifiedMs / 1000.0), static_cast<long long>(reports), curlMs, shaMs,
            curlMs + shaMs, downloadMs / curlMs, (verifiedMs - downloadMs) / shaMs,
            verifiedMs / (curlMs + shaMs), static_cast<long long>(stall), static_cast<long long>(idleStall),
            qPrintable(machineLoad()));
        // Output to a pipe or file is buffered, and a later round may end in qFatal; flushing
        // keeps the rounds already printed.
        std::fflush(stdout);
        downloadRatios << downloadMs / curlMs;
        verifyRatios << (verifiedMs - downloadMs) / shaMs;
        totalRatios << verifiedMs / (curlMs + shaMs);
        // What the idle loop shows anyway is taken off; the result is negative when the idle loop
        // happened to stall longer.
        stalls << double(stall - idleStall);
    }
    printSpread("download / curl", downloadRatios);
    printSpread("verify / sha256sum", verifyRatios);
    printSpread("download and verify / curl and sha256sum", totalRatios);
    printSpread("longest UI stall over the idle loop's, ms", stalls, " ms");
    return 0;
}
