// Processor time of the idle window: the application after start-up, once nobody has touched it for a
// while, beside a bare Qt Quick window in the same mode. Each runs in its own process. Run under a display
// (Xvfb) or offscreen, with the renderer of interest (QT_QUICK_BACKEND=software); prints figures, asserts
// nothing.
#include "AmbientMotion.h"
#include "ShellEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_WorkspacePlugin)
Q_IMPORT_QML_PLUGIN(Velora_AppPlugin)

namespace {

constexpr int kMeasureMs = 10000;

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int measure(const QString &mode)
{
    QQmlApplicationEngine engine;
    if (mode == QLatin1String("--bare")) {
        engine.loadData("import QtQuick\n"
                        "Window { width: 1400; height: 900; visible: true; color: \"#020617\" }");
    } else {
        ShellEngine::configure(engine);
        engine.load(QUrl(QString::fromLatin1(ShellEngine::kShellUrl)));
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        return 1;
    window->requestActivate();
    QTest::qWaitForWindowActive(window);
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
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velora"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(font);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    return measure(mode);
}
