// The intro as it reaches the screen, read off the display itself: an outside process grabs the middle of
// the screen every ~10 ms while the application starts (a fresh process, fresh data), and while a bare Qt
// Quick window starts beside it in the same run. Per start: the first frame on screen (the middle is no
// longer the display's black), the first frame that shows the scene's layers (the middle is no longer a
// plain top-to-bottom gradient) and the first frame in which they are whole (a twentieth of the middle
// stands apart from the gradient). Quiet and under load (two busy processes per core); figures as ratios to
// the bare window's first frame. Prints figures, asserts nothing. Needs an X display (DISPLAY).
//
// Usage: bench_intro_frames [runs]        (default 3)
//        bench_intro_frames --child bare  (one bare window, until ended; used by the above)
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>
#include <xcb/xcb.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

/// The grabbed middle of the screen: 400 × 300 pixels about its centre.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct Moments
{
    double firstFrame = 0;
    double firstLayer = 0;
    double wholeScene = 0;
};

class ScreenGrabber
{
public:
    ScreenGrabber() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_x = int16_t(screen->width_in_pixels / 2 - kWidth / 2);
        m_y = int16_t(screen->height_in_pixels / 2 - kHeight / 2);
    }
    ~ScreenGrabber() { xcb_disconnect(m_connection); }
    ScreenGrabber(const ScreenGrabber &) = delete;
    ScreenGrabber &operator=(const ScreenGrabber &) = delete;

    /// The share of the middle that is not black, and the share that stands apart from its row's colour (a
    /// gradient from top to bottom has none).
    std::pair<double, double> read() const
    {
        xcb_generic_error_t *error = nullptr;
        auto *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_x, m_y, kWidth, kHeight, ~0u),
            &error);
        std::free(error);
        if (!reply)
            return {0, 0};
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(reply));
        int lit = 0, apart = 0;
        for (int y = 0; y < kHeight; y += 2) {
            const uint32_t *row = pixels + y * kWidth;
            const uint32_t reference = row[0];
            for (int x = 0; x < kWidth; x += 2) {
                const uint32_t p = row[x];
                lit += (p & 0xffffff) != 0;
                const int difference = std::abs(int(p & 0xff) - int(reference & 0xff)) +
                                       std::abs(int((p >> 8) & 0xff) - int((reference >> 8) & 0xff)) +
                                       std::abs(int((p >> 16) & 0xff) - int((reference >> 16) & 0xff));
                apart += difference >= 24;
            }
        }
        std::free(reply);
        const double samples = (kWidth / 2) * (kHeight / 2);
        return {lit / samples, apart / samples};
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    int16_t m_x = 0;
    int16_t m_y = 0;
};

/// Starts `program` and grabs the screen every ~10 ms until its layers are whole, or 15 s.
Moments watch(const ScreenGrabber &grabber, const QString &program, const QStringList &arguments,
              const QString &home, bool layered)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It ends with the benchmark, also when that is stopped, or its window would stand in the next run's.
    child.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    Moments moments;
    while (clock.elapsed() < 15000) {
        const auto [lit, apart] = grabber.read();
        const double at = clock.nsecsElapsed() / 1e6;
        if (moments.firstFrame == 0 && lit > 0.9)
            moments.firstFrame = at;
        if (moments.firstFrame > 0 && moments.firstLayer == 0 && apart > 0.002)
            moments.firstLayer = at;
        if (moments.firstFrame > 0 && moments.wholeScene == 0 && apart >= 0.05)
            moments.wholeScene = at;
        if (moments.firstFrame > 0 && (!layered || moments.wholeScene > 0))
            break;
        QThread::msleep(10);
    }
    child.kill();
    child.waitForFinished();
    return moments;
}

int runBare(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    // The application's window size, and its backdrop's top colour, so only the first frame tells them apart.
    engine.loadData("import QtQuick\nWindow { width: 1400; height: 900; visible: true; color: \"#020617\"; "
                    "Text { text: \"Velora\"; color: \"white\" } }");
    return app.exec();
}

void runAll(int runs, const char *condition)
{
    std::printf("-- %s (%s at the start)\n", condition, qPrintable(machineLoad()));
    std::fflush(stdout);
    const ScreenGrabber grabber;
    QList<double> bare, first, layer, whole, layerMs, wholeAfterLayer;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir home;
        const Moments b = watch(grabber, QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--child"), QStringLiteral("bare")}, home.path(), false);
        const Moments a = watch(grabber, QStringLiteral(VELORA_EXECUTABLE), {}, home.path(), true);
        if (b.firstFrame == 0 || a.firstFrame == 0 || a.wholeScene == 0) {
            std::printf("   a start was not seen whole within 15 s\n");
            continue;
        }
        bare << b.firstFrame;
        first << a.firstFrame / b.firstFrame;
        layer << a.firstLayer / b.firstFrame;
        whole << a.wholeScene / b.firstFrame;
        layerMs << a.firstLayer;
        wholeAfterLayer << a.wholeScene - a.firstLayer;
    }
    printSpread("bare window's first frame on screen, ms", bare, " ms");
    printSpread("app's first frame / bare first frame", first);
    printSpread("first frame with the intro's layers / bare", layer);
    printSpread("first frame with the whole scene / bare", whole);
    printSpread("intro's layers on screen, ms since start", layerMs, " ms");
    printSpread("whole scene after its first layered frame, ms", wholeAfterLayer, " ms");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return runBare(argc, argv);
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_intro_frames needs an X display (DISPLAY)\n");
        return 1;
    }
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("the intro on screen, grabbed every ~10 ms, %d runs per case\n", runs);
    runAll(runs, "quiet");
    {
        BusyLoad load(2);
        runAll(runs, "under load, two busy processes per core");
    }
    return 0;
}
