// A 200 MB update package downloaded from a loopback server and verified, beside curl and sha256sum
// on the same file in the same run; with the longest stall of the UI thread while it runs.

#include "BenchSupport.h"
#include "PackageServerProcess.h"
#include "RecordingDesktop.h"
#include "UpdateService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

constexpr qint64 kPackageSize = 200LL * 1024 * 1024;

QString benchDir()
{
    const QString dir = qEnvironmentVariable("VELORA_BENCH_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    return dir;
}

/// The package, made once: bytes that do not compress, as a real archive's.
QString packageFile()
{
    const QString path = QDir(benchDir()).filePath("velora-bench-package.zip");
    if (QFileInfo(path).size() == kPackageSize)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator generator(42);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < kPackageSize; written += block.size()) {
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
    if (!process.waitForFinished(600'000) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return {clock.nsecsElapsed() / 1e6, process.readAllStandardOutput()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString package = packageFile();
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    PackageServerProcess server;
    server.script("/Velora-bench.zip", {QJsonObject{{"status", 200}, {"file", package}}});
    const QString url = server.url("/Velora-bench.zip");

    RecordingDesktop desktop;
    UpdateService service(UpdateConfig{}, desktop);
    const QString expected = QString::fromLatin1(runProgram("sha256sum", {package}).second.left(64));
    VersionInfo info;
    info.sha256 = expected;

    std::printf("package: %s (%lld MB), loopback server in its own process\n", qPrintable(package),
                static_cast<long long>(kPackageSize >> 20));
    for (int round = 1; round <= 3; ++round) {
        // What the progress dialog would show, computed for every report.
        qint64 reports = 0;
        QString shown;
        const auto onProgress = [&](const UpdateDownloadProgress &progress) {
            ++reports;
            shown = progress.title() + progress.message + progress.counts.progressLabel() +
                    progress.attemptLabel();
        };
        StallMeter meter;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        const QString file = awaitTask(
            service.downloadPortablePackage(url, "1.3.0", UpdatePackageType::zipPackage, onProgress),
            600'000);
        const double downloadMs = clock.nsecsElapsed() / 1e6;
        awaitTask(PackageFiles::verifyPackageIntegrity(file, info, onProgress), 600'000);
        const double totalMs = clock.nsecsElapsed() / 1e6;
        const qint64 stall = meter.stop();
        QFile::remove(file);

        const QString curlTarget = home.filePath("curl.zip");
        const double curlMs = runProgram("curl", {"-s", "-o", curlTarget, url}).first;
        QFile::remove(curlTarget);
        const double shaMs = runProgram("sha256sum", {package}).first;

        std::printf(
            "round %d: download %7.0f ms + verify %6.0f ms = %7.0f ms (%5.0f MB/s, %lld progress reports) | "
            "curl -o %7.0f ms, sha256sum %6.0f ms = %7.0f ms | ratio download %.2f, verify %.2f, "
            "total %.2f | longest UI stall %lld ms\n",
            round, downloadMs, totalMs - downloadMs, totalMs, (kPackageSize >> 20) / (totalMs / 1000.0),
            static_cast<long long>(reports), curlMs, shaMs, curlMs + shaMs, downloadMs / curlMs,
            (totalMs - downloadMs) / shaMs, totalMs / (curlMs + shaMs), static_cast<long long>(stall));
        std::fflush(stdout);
    }
    return 0;
}
