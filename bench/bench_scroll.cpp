// Frames per second while the timeline scrolls through 200 messages with 4K images, and the app's memory
// after start-up. Run under a display (Xvfb) or offscreen; prints figures, asserts nothing.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "LocalStorageService.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return 0;
}

QByteArray picture4K(int seed)
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 71 % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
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

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    const QString databasePath = home.filePath(QStringLiteral("qmv_chat_local.db"));
    {
        LocalStorageService store(databasePath);
        awaitFuture(store.initialize());
        const ChatSessionInfo session = awaitFuture(store.createSession());
        awaitFuture(store.activateSession(session.id));
        for (int i = 0; i < 200; ++i) {
            awaitFuture(store.saveMessage(
                            ChatMessage({.text = QStringLiteral("第 %1 张 4K 图").arg(i),
                                         .role = Role::bot,
                                         .generatedImages = {GeneratedImageAsset::fromBytes(
                                             picture4K(i), "4k.jpg", "image/jpeg")},
                                         .generationOptions = ImageGenerationOptions("3840x2160", "high")}),
                            session.id),
                        60000);
        }
    }

    const long before = residentKilobytes();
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
    std::printf("RSS after start-up: %ld MB (process before the scene: %ld MB)\n", residentKilobytes() / 1024,
                before / 1024);

    auto *timeline = findNamed(window->contentItem(), QStringLiteral("timeline"));
    // Load every older page first, so that scrolling crosses all 200 rows.
    for (int i = 0; i < 60 && timeline->property("count").toInt() < 200; ++i) {
        QMetaObject::invokeMethod(timeline, "positionViewAtBeginning");
        QTest::qWait(200);
    }
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    QElapsedTimer clock;
    clock.start();
    const qreal top = timeline->property("originY").toReal();
    const qreal span = timeline->property("contentHeight").toReal() - timeline->height();
    while (clock.elapsed() < 8000) {
        const qreal phase = (clock.elapsed() % 4000) / 4000.0;
        const qreal position = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        timeline->setProperty("contentY", top + span * position);
        QTest::qWait(8);
    }
    std::printf("scrolling 200 messages with 4K images: %.1f frames per second over %.1f s (%d rows)\n",
                frames * 1000.0 / clock.elapsed(), clock.elapsed() / 1000.0,
                timeline->property("count").toInt());
    std::printf("RSS after scrolling: %ld MB\n", residentKilobytes() / 1024);
    return 0;
}
