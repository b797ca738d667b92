// Start-up of the application beside a bare Qt Quick window (one Window, one Text), each in a fresh
// process started the same way: time from process start to the first frame, CPU used by then and peak
// memory, with an empty and with a large database; for the application also the time until its workspace
// is built and has loaded its local state. Prints figures, asserts nothing.
//
// Usage: bench_startup [runs]          (runs each case `runs` times, default 5, and prints medians)
//        bench_startup --child bare|app [database]   (one start, used by the above)
#include "AppRoot.h"
#include "AppSetup.h"
#include "BenchSupport.h"
#include "ChatWorkspace.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

/// Milliseconds since this process was started (the kernel's start time, so loading libraries counts).
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces; start time is field 22.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (now.tv_sec + now.tv_nsec / 1e9) * 1000.0 - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Figures
{
    double firstFrameMs = 0;
    double cpuMs = 0;
    double peakMb = 0;
    double readyMs = 0;
};

/// Prints this process's figures at its first frame; quits then unless `more` is to follow.
void reportAtFirstFrame(QQuickWindow *window, bool more = false)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, qApp,
        [more] {
            const double elapsed = msSinceProcessStart();
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const double cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
            std::printf("%.1f %.1f %.1f ", elapsed, cpu, usage.ru_maxrss / 1024.0);
            std::fflush(stdout);
            if (!more)
                QCoreApplication::quit();
        },
        Qt::SingleShotConnection);
}

int runChild(int argc, char *argv[], const QString &kind, const QString &database)
{
    QGuiApplication app(argc, argv);
    if (kind == QLatin1String("bare")) {
        QQmlApplicationEngine engine;
        engine.loadData(
            "import QtQuick\nWindow { width: 1400; height: 900; visible: true; Text { text: \"Velora\" } }");
        reportAtFirstFrame(qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst()));
        return app.exec();
    }
    AppSetup::prepareApplication();
    AppRoot root({database, std::make_unique<FixedSettings>()});
    if (!root.load())
        return 1;
    reportAtFirstFrame(root.window(), true);
    // The workspace starts loading once its screen is built; the end of that loading is the end of start-up.
    QObject::connect(root.screen().workspace(), &ChatWorkspace::initializationChanged, qApp,
                     [](bool initializing) {
                         if (initializing)
                             return;
                         std::printf("%.1f", msSinceProcessStart());
                         QCoreApplication::quit();
                     });
    return app.exec();
}

Figures startOnce(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
    child.waitForFinished(120000);
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    return {values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble(),
            values.value(3).toDouble()};
}

Figures median(QList<Figures> runs)
{
    const auto middle = [&](double Figures::*field) {
        std::sort(runs.begin(), runs.end(),
                  [&](const Figures &a, const Figures &b) { return a.*field < b.*field; });
        return runs[runs.size() / 2].*field;
    };
    return {middle(&Figures::firstFrameMs), middle(&Figures::cpuMs), middle(&Figures::peakMb),
            middle(&Figures::readyMs)};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]),
                        argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir empty;
    const QString large =
        QDir(qEnvironmentVariable("VELORA_BENCH_DIR", QDir::tempPath())).filePath("velora-bench.db");
    ensureLargeDatabase(large);

    const struct
    {
        const char *label;
        QStringList arguments;
    } cases[] = {
        {"bare Qt Quick window", {QStringLiteral("bare")}},
        {"Velora, empty database", {QStringLiteral("app"), empty.filePath(QStringLiteral("empty.db"))}},
        {"Velora, large database", {QStringLiteral("app"), large}},
    };
    // Runs alternate between the cases, so a change in the machine's load touches all of them alike.
    QList<Figures> results[3];
    for (int run = 0; run < runs; ++run) {
        for (int i = 0; i < 3; ++i) {
            results[i].append(startOnce(cases[i].arguments));
            if (i == 1)
                QFile::remove(empty.filePath(QStringLiteral("empty.db")));
        }
    }
    const Figures bare = median(results[0]);
    std::printf("median of %d starts (%s):\n", runs,
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", "default")));
    for (int i = 0; i < 3; ++i) {
        const Figures f = median(results[i]);
        std::printf("  %-24s first frame %7.1f ms (%.2fx)  CPU %7.1f ms (%.2fx)  peak %6.1f MB (%.2fx)",
                    cases[i].label, f.firstFrameMs, f.firstFrameMs / bare.firstFrameMs, f.cpuMs,
                    f.cpuMs / bare.cpuMs, f.peakMb, f.peakMb / bare.peakMb);
        if (f.readyMs > 0)
            std::printf("  workspace ready %7.1f ms", f.readyMs);
        std::printf("\n");
    }
    return 0;
}
