// Frames per second and the 95th percentile of the frame interval while the timeline scrolls through 200
// answers of multi-MB PNGs, against a bare Qt Quick list of the same pictures scrolled the same way in the
// same run, round after round; and the app's memory after start-up. Run under a display (Xvfb) or offscreen;
// prints figures, asserts nothing.
#include "AppRoot.h"
#include "AppSetup.h"
#include "BenchSupport.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

namespace {

constexpr int kMessages = 200;
constexpr int kPictures = 8;

void printMemory(const char *when)
{
    std::printf("RSS %s: %.0f MB (anonymous %.0f MB, file %.0f MB)\n", when, statusMegabytes("VmRSS"),
                statusMegabytes("RssAnon"), statusMegabytes("RssFile"));
}

QQuickItem *findNamed(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findNamed(child, name))
            return found;
    }
    return nullptr;
}

/// 200 answers, each a PNG of 1536 × 1536 with grain (a few MB, as image models answer), built once.
QString ensureScrollDatabase(const QList<QByteArray> &pngs)
{
    const QString path = benchFile("velora-bench-scroll.db");
    if (QFile::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    {
        LocalStorageService store(partial);
        awaitFuture(store.initialize());
        const ChatSessionInfo session = awaitFuture(store.createSession());
        awaitFuture(store.activateSession(session.id));
        for (int i = 0; i < kMessages; ++i) {
            awaitFuture(store.saveMessage(
                            ChatMessage({.text = QStringLiteral("第 %1 张图").arg(i),
                                         .role = Role::bot,
                                         .generatedImages = {GeneratedImageAsset::fromBytes(
                                             pngs[i % kPictures], "answer.png", "image/png")},
                                         .generationOptions = ImageGenerationOptions("1536x1024", "high")}),
                            session.id),
                        60000);
        }
    }
    QFile::rename(partial, path);
    return path;
}

/// A bare list of the same 200 rows: a line of text and the picture in a 260 × 220 frame, decoded
/// asynchronously at twice that size, as any Qt Quick list would show them.
const char *const kBareList = R"(
import QtQuick
Window {
    width: 1400; height: 900
    property var pictures: []
    ListView {
        objectName: "bare"
        anchors.fill: parent
        model: 200
        delegate: Column {
            required property int index
            width: ListView.view.width
            height: 300
            spacing: 8
            Text { text: "第 " + parent.index + " 张图" }
            Rectangle {
                width: 260; height: 220; radius: 18; clip: true
                Image {
                    anchors.fill: parent
                    source: pictures[parent.parent.index % pictures.length]
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    sourceSize { width: 520; height: 440 }
                }
            }
        }
    }
}
)";

struct Pace
{
    double framesPerSecond = 0;
    double p95IntervalMs = 0;
};

/// Scrolls `list` from end to end and back, as a hand on a wheel would, for `ms`, timing every frame.
Pace scroll(QQuickWindow *window, QQuickItem *list, int ms)
{
    QList<qint64> swaps;
    QElapsedTimer clock;
    const auto connection =
        QObject::connect(window, &QQuickWindow::frameSwapped, [&] { swaps << clock.nsecsElapsed(); });
    clock.start();
    const qreal top = list->property("originY").toReal();
    const qreal span = list->property("contentHeight").toReal() - list->height();
    while (clock.elapsed() < ms) {
        const qreal phase = (clock.elapsed() % 4000) / 4000.0;
        const qreal position = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        list->setProperty("contentY", top + span * position);
        QTest::qWait(4);
    }
    QObject::disconnect(connection);
    QList<double> intervals;
    for (qsizetype i = 1; i < swaps.size(); ++i)
        intervals << (swaps[i] - swaps[i - 1]) / 1e6;
    std::sort(intervals.begin(), intervals.end());
    Pace pace;
    pace.framesPerSecond = swaps.size() * 1000.0 / clock.elapsed();
    pace.p95IntervalMs = intervals.isEmpty() ? 0 : intervals[qsizetype(intervals.size() * 0.95)];
    return pace;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    const auto load = requestedLoad();

    const QList<QByteArray> pngs = benchPngs(kPictures, 1536);
    QVariantList pictureFiles;
    for (int i = 0; i < kPictures; ++i) {
        QFile file(home.filePath(QStringLiteral("picture-%1.png").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(pngs[i]);
        pictureFiles << QUrl::fromLocalFile(file.fileName());
    }
    std::printf("pictures: PNG of 1536 x 1536, %.1f MB each on average\n",
                std::accumulate(pngs.begin(), pngs.end(), 0.0,
                                [](double sum, const QByteArray &png) { return sum + png.size(); }) /
                    pngs.size() / 1e6);
    // A copy of the built file, so that every run starts without the thumbnails an earlier one made.
    const QString databasePath = home.filePath(QStringLiteral("qmv_chat_local.db"));
    QFile::copy(ensureScrollDatabase(pngs), databasePath);

    printMemory("before the scene");
    // The window at its usual 1400 × 900, whatever screen the platform reports.
    AppRoot root({.databasePath = databasePath,
                  .settings = std::make_unique<FixedSettings>(),
                  .screenArea = QRect(0, 0, 1600, 1000)});
    if (!root.load())
        return 1;
    QQuickWindow *window = root.window();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    QTest::qWait(3000);
    printMemory("after start-up");
    auto *timeline = findNamed(window->contentItem(), QStringLiteral("timeline"));
    // Load every older page first, so that scrolling crosses all 200 rows.
    for (int i = 0; i < 60 && timeline->property("count").toInt() < kMessages; ++i) {
        QMetaObject::invokeMethod(timeline, "positionViewAtBeginning");
        QTest::qWait(200);
    }
    std::printf("timeline rows: %d\n", timeline->property("count").toInt());

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kBareList, QUrl());
    std::unique_ptr<QQuickWindow> bare(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("pictures"), pictureFiles}})));
    if (!bare)
        return 1;
    auto *bareList = findNamed(bare->contentItem(), QStringLiteral("bare"));

    // One window on screen at a time; the first round of the app's makes the thumbnails it shows.
    QList<double> fpsRatios, p95Ratios;
    for (int round = 0; round < 4; ++round) {
        window->hide();
        bare->show();
        if (!QTest::qWaitForWindowExposed(bare.get()))
            return 1;
        const Pace baseline = scroll(bare.get(), bareList, 6000);
        bare->hide();
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
        const Pace pace = scroll(window, timeline, 6000);
        std::printf("round %d: bare list %.1f fps, p95 %.1f ms; timeline %.1f fps, p95 %.1f ms  (%s)%s\n",
                    round + 1, baseline.framesPerSecond, baseline.p95IntervalMs, pace.framesPerSecond,
                    pace.p95IntervalMs, qPrintable(machineLoad()),
                    round == 0 ? "  thumbnails made while scrolling" : "");
        std::fflush(stdout);
        if (round == 0)
            continue;
        fpsRatios << pace.framesPerSecond / baseline.framesPerSecond;
        p95Ratios << pace.p95IntervalMs / baseline.p95IntervalMs;
    }
    printSpread("timeline fps / bare list fps (goal >= 0.9)", fpsRatios);
    printSpread("timeline p95 interval / bare list p95 (goal <= 1.5)", p95Ratios);
    printMemory("after scrolling");
    return 0;
}
