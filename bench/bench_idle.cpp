// Processor time of the idle window: the application after start-up, once nobody has touched it for a
// while, beside a bare Qt Quick window in the same mode. Each runs in its own process. Run under a display
// (Xvfb) or offscreen, with the renderer of interest (QT_QUICK_BACKEND=software); prints figures, asserts
// nothing.
#include "AmbientMotion.h"
#include "AppRoot.h"
#include "AppSetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr int kMeasureMs = 10000;

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int measure(const QString &mode, const QString &databasePath)
{
    QQmlApplicationEngine engine;
    std::unique_ptr<AppRoot> root;
    QQuickWindow *window = nullptr;
    if (mode == QLatin1String("--bare")) {
        engine.loadData("import QtQuick\n"
                        "Window { width: 1400; height: 900; visible: true; color: \"#020617\" }");
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    } else {
        // The window at its usual 1400 × 900, whatever screen the platform reports.
        root = std::make_unique<AppRoot>(AppRoot::Options{.databasePath = databasePath,
                                                          .settings = std::make_unique<FixedSettings>(),
                                                          .screenArea = QRect(0, 0, 1600, 1000)});
        if (root->load())
            window = root->window();
    }
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "The window did not become active; measuring anyway.\n");
    // Right after start-up the decoration moves; then nobody touches the window and it rests.
    QTest::qWait(1000);
    QElapsedTimer clock;
    clock.start();
    double before = processorSeconds();
    QTest::qWait(AmbientMotion::kIdleAfterMs - 2000);
    if (mode != QLatin1String("--bare")) {
        std::printf("%-34s %6.2f %% of a core over %.1f s (window active: %s)\n", "Velora window, just used:",
                    100 * (processorSeconds() - before) / (clock.elapsed() / 1000.0),
                    clock.elapsed() / 1000.0, window->isActive() ? "yes" : "no");
    }
    QTest::qWait(3000);

    clock.start();
    before = processorSeconds();
    QTest::qWait(kMeasureMs);
    const double used = processorSeconds() - before;
    std::printf("%-34s %6.2f %% of a core over %.1f s\n",
                mode == QLatin1String("--bare") ? "bare Qt Quick window, idle:" : "Velora window, idle:",
                100 * used / (clock.elapsed() / 1000.0), clock.elapsed() / 1000.0);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.isEmpty()) {
        // Each window in a process of its own, one after the other.
        QCoreApplication app(argc, argv);
        std::printf(
            "renderer: %s, platform: %s\n", qgetenv("QT_QUICK_BACKEND").isEmpty() ? "default" : "software",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
        std::fflush(stdout);
        for (const QString &which : {QStringLiteral("--bare"), QStringLiteral("--app")}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedChannels);
            run.start(QCoreApplication::applicationFilePath(), {which});
            run.waitForFinished(120000);
        }
        return 0;
    }

    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    return measure(mode, home.filePath(QStringLiteral("qmv_chat_local.db")));
}
