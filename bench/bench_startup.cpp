// Start-up as a person sees it, beside a bare Qt Quick window (one Window, one Text) in the same run, each
// start in a fresh process: the first frame; for the application also the first frame that shows the intro's
// full scene (its layers built and drawn at full opacity in the frame as it was synchronised for rendering),
// the moment the workspace is built and has loaded its local state, and the first keystroke that reaches the
// composer (keys are typed from the first frame on). With an empty and with the large database, on a quiet
// machine and under load (two busy processes per core). Prints figures, asserts nothing.
//
// Usage: bench_startup [runs]          (runs each case `runs` times, default 3)
//        bench_startup --child bare|app [database]   (one start, used by the above)
#include "AppRoot.h"
#include "AppSetup.h"
#include "BenchSupport.h"
#include "ChatWorkspace.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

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

/// One start's moments, in ms since the process started (0: not reached), and its weight once started.
struct Figures
{
    double firstFrame = 0;
    double fullScene = 0;
    double ready = 0;
    double keystroke = 0;
    double residentMb = 0; ///< resident memory at the end of the settling time
    double busyAfterMs =
        0; ///< until the last quarter second busier than a tenth of a core, after the last moment
};

/// How long a start is watched after its last moment: its weight is taken at the end.
constexpr int kSettleMs = 6000;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

/// Watches the process for kSettleMs in quarter seconds, then prints `figures` with its weight and quits:
/// `busyAfterMs` counts from `from` (ms since start) to the end of the last quarter second that used more
/// than a tenth of a core.
void settleAndReport(Figures figures, double from)
{
    auto *slice = new QTimer(QCoreApplication::instance());
    slice->setInterval(250);
    auto last = std::make_shared<std::pair<double, double>>(msSinceProcessStart(), processorMs());
    auto busyUntil = std::make_shared<double>(from);
    QObject::connect(slice, &QTimer::timeout, [=] {
        const double now = msSinceProcessStart();
        const double used = processorMs();
        if ((used - last->second) / (now - last->first) > 0.1)
            *busyUntil = now;
        *last = {now, used};
        if (now - from < kSettleMs)
            return;
        slice->stop();
        std::printf("%.1f %.1f %.1f %.1f %.1f %.1f\n", figures.firstFrame, figures.fullScene, figures.ready,
                    figures.keystroke, residentMb(), *busyUntil - from);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    slice->start();
}

int runBare(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(
        "import QtQuick\nWindow { width: 1400; height: 900; visible: true; Text { text: \"Velora\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            const double firstFrame = msSinceProcessStart();
            settleAndReport({.firstFrame = firstFrame}, firstFrame);
        },
        Qt::SingleShotConnection);
    return app.exec();
}

int runApp(int argc, char *argv[], const QString &database)
{
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    // The window at the bare window's 1400 × 900, whatever screen the platform reports.
    AppRoot root({.databasePath = database,
                  .settings = std::make_unique<FixedSettings>(),
                  .screenArea = QRect(0, 0, 1600, 1000)});
    if (!root.load())
        return 1;
    QQuickWindow *window = root.window();
    ChatWorkspace *workspace = root.screen().workspace();
    auto *scene = window->findChild<QQuickItem *>(QStringLiteral("introScene"));
    auto *workspaceView = window->findChild<QQuickItem *>(QStringLiteral("chat-home"));
    Figures figures;
    bool loaded = false;
    bool reported = false;
    // A person typing from the first frame on: a key every 20 ms, until every moment is reached.
    QTimer typist;
    QObject::connect(workspace, &ChatWorkspace::initializationChanged, &app,
                     [&](bool initializing) { loaded = !initializing; });
    const auto finishIfDone = [&] {
        if (figures.ready == 0 && loaded && workspaceView->property("status").toInt() == 1 /* Loader.Ready */)
            figures.ready = msSinceProcessStart();
        if (figures.keystroke == 0 && !workspace->draft()->text().isEmpty())
            figures.keystroke = msSinceProcessStart();
        // Frames and signals still come while the loop winds down: the figures are printed once.
        if (!reported && figures.fullScene > 0 && figures.ready > 0 && figures.keystroke > 0) {
            reported = true;
            typist.stop();
            // From when the workspace is there and takes keys (the intro has gone).
            settleAndReport(figures, std::max(figures.ready, figures.keystroke));
        }
    };
    // Each frame's moment is taken on the render thread as it is swapped: work the first frame starts on this
    // thread would otherwise count as part of it. Whether a frame shows the scene is read as it is
    // synchronised (this thread waits meanwhile): the layers built and drawn at full opacity, not the state
    // the items reach by the time the swap is reported here.
    QQuickItem *layers = nullptr;
    for (QQuickItem *child : scene->childItems())
        if (child->inherits("QQuickLoader"))
            layers = child;
    std::atomic<bool> syncedWhole{false}, swappedWhole{false};
    std::atomic<double> swappedAt{0};
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] {
            double opacity = 1;
            for (const QQuickItem *item = layers; item; item = item->parentItem())
                opacity *= item->isVisible() ? item->opacity() : 0;
            syncedWhole = scene->property("ready").toBool() && opacity >= 0.99;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            swappedAt = msSinceProcessStart();
            swappedWhole = syncedWhole.load();
        },
        Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (figures.firstFrame == 0) {
            figures.firstFrame = swappedAt;
            window->requestActivate();
        }
        if (figures.fullScene == 0 && swappedWhole)
            figures.fullScene = swappedAt;
        finishIfDone();
    });
    QObject::connect(workspace->draft(), &Draft::textChanged, &app, finishIfDone);
    QObject::connect(workspace, &ChatWorkspace::initializationChanged, &app, finishIfDone);
    typist.setInterval(20);
    QObject::connect(&typist, &QTimer::timeout, &app, [&] {
        if (figures.firstFrame == 0)
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    });
    typist.start();
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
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
            values.value(3).toDouble(), values.value(4).toDouble(), values.value(5).toDouble()};
}

/// The three stores a start is measured on: none yet, the large one of this release, and a fresh copy of the
/// large one as an earlier release wrote it (its first open by this release, beside `cat` reading it once).
struct Stores
{
    QString empty;
    QString large;
    QString earlier;
    QString upgrading;
};

void runAll(int runs, const Stores &stores, const char *condition)
{
    std::printf("-- %s (%s at the start)\n", condition, qPrintable(machineLoad()));
    std::fflush(stdout);
    QList<double> bare, appFirst[3], sceneRatio[3], sceneMs[3], readyAfterFrame[3], keystroke[3];
    QList<double> bareMb, residentRatio[3], busyAfter[3], readyOverCat;
    const QString databases[3] = {stores.empty, stores.large, stores.upgrading};
    // Runs alternate between the cases, so a change in the machine's load touches all of them alike.
    for (int run = 0; run < runs; ++run) {
        const Figures bareStart = startOnce({QStringLiteral("bare")});
        const double bareFrame = bareStart.firstFrame;
        bare << bareFrame;
        bareMb << bareStart.residentMb;
        for (int i = 0; i < 3; ++i) {
            double cat = 0;
            if (i == 2) {
                writtenCopy(stores.earlier, stores.upgrading);
                cat = catMs(stores.upgrading);
            }
            const Figures f = startOnce({QStringLiteral("app"), databases[i]});
            QFile::remove(stores.empty);
            if (i == 2 && f.ready > 0)
                readyOverCat << f.ready / cat;
            if (f.firstFrame == 0) {
                std::printf("   a start did not finish\n");
                continue;
            }
            appFirst[i] << f.firstFrame / bareFrame;
            sceneRatio[i] << f.fullScene / bareFrame;
            sceneMs[i] << f.fullScene;
            readyAfterFrame[i] << f.ready - f.firstFrame;
            keystroke[i] << f.keystroke;
            residentRatio[i] << f.residentMb / bareStart.residentMb;
            busyAfter[i] << f.busyAfterMs;
        }
    }
    printSpread("bare window first frame, ms since start", bare, " ms");
    printSpread("bare window resident memory, MB", bareMb, " MB");
    const char *names[3] = {"empty database", "large database",
                            "large database from an earlier release, first open"};
    for (int i = 0; i < 3; ++i) {
        std::printf(" %s:\n", names[i]);
        printSpread("  first frame / bare first frame", appFirst[i]);
        printSpread("  intro's full scene / bare first frame", sceneRatio[i]);
        printSpread("  intro's full scene, ms since start", sceneMs[i], " ms");
        printSpread("  workspace ready, ms after first frame", readyAfterFrame[i], " ms");
        printSpread("  first keystroke accepted, ms since start", keystroke[i], " ms");
        printSpread("  resident memory / bare window's, 6 s after", residentRatio[i]);
        printSpread("  busy (>10% of a core) after the first keystroke", busyAfter[i], " ms");
    }
    printSpread("  (earlier release) workspace ready, ms since start / cat", readyOverCat);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0) {
        if (qstrcmp(argv[2], "bare") == 0)
            return runBare(argc, argv);
        return runApp(argc, argv, argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    }

    QCoreApplication app(argc, argv);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    QTemporaryDir home;
    const QString large = ensureLargeDatabase();
    ensureEarlierReleaseDatabase(benchFile("velora-bench-earlier.db"));
    const Stores stores{home.filePath(QStringLiteral("empty.db")), large,
                        benchFile("velora-bench-earlier.db"), benchFile("velora-bench-startup-upgrading.db")};
    std::printf("start-up, %d runs per case (%s); the keystroke waits for the intro's minimum of 3.6 s\n",
                runs, qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", "default")));
    runAll(runs, stores, "quiet");
    {
        BusyLoad load(2);
        runAll(runs, stores, "under load, two busy processes per core");
    }
    QFile::remove(stores.upgrading);
    return 0;
}
