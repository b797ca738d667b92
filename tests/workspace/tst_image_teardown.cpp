// Tears a window down while its images are still being decoded. The decodes run on the image cache's
// threads and finish after the views, the image responses and the engine are gone; they must touch none
// of those, and the cache must not go before them. Run it under AddressSanitizer to see a fault as one.
#include "AsyncTestSupport.h"
#include "EventLoopWatchdog.h"
#include "ImageCache.h"
#include "ImageFixtures.h"
#include "ImageProvider.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <atomic>

namespace {

/// Counts the requests that reached the cache.
class CountingProvider : public ImageProvider
{
public:
    CountingProvider(ImageCache &cache, std::atomic_int &requests)
        : ImageProvider(cache), m_requests(requests)
    {}
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override
    {
        ++m_requests;
        return ImageProvider::requestImageResponse(id, requestedSize);
    }

private:
    std::atomic_int &m_requests;
};

/// A picture slow enough to decode that the window goes long before the decodes are done.
QByteArray largePicture()
{
    QImage image(4000, 4000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 4000);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    return encodePng(image);
}

const char *const kWindow = R"(
import QtQuick
Window {
    id: root
    width: 800; height: 600; visible: true
    property string source
    Grid {
        columns: 8
        Repeater {
            model: 48
            // Each its own size, so each is its own decode.
            Image { objectName: "tile"; width: 90; height: 90; asynchronous: true; cache: false
                    source: root.source; sourceSize: Qt.size(90 + index, 90 + index) }
        }
    }
}
)";

int tilesNotReady(QQuickItem *item)
{
    int count = item->objectName() == QLatin1String("tile") && item->property("status").toInt() != 1; // Ready
    for (QQuickItem *child : item->childItems())
        count += tilesNotReady(child);
    return count;
}

} // namespace

class TestImageTeardown : public QObject
{
    Q_OBJECT

private slots:
    /// The window's pictures decode on the cache's threads: its loop keeps turning until every tile shows.
    void decodesLeaveTheUiThreadFree()
    {
        std::atomic_int requests = 0;
        ImageCache images;
        const QByteArray picture = largePicture();
        images.retain(this, {picture});
        QQmlEngine engine;
        engine.addImageProvider(QStringLiteral("velora"), new CountingProvider(images, requests));
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl());
        std::unique_ptr<QObject> window(
            component.createWithInitialProperties({{"source", images.sourceFor(picture)}}));
        QVERIFY2(window, qPrintable(component.errorString()));
        EventLoopWatchdog watchdog;
        QQuickItem *tiles = qobject_cast<QQuickWindow *>(window.get())->contentItem();
        QVERIFY(waitUntil([&] { return requests == 48 && tilesNotReady(tiles) == 0; }, 60000));
        QVERIFY2(watchdog.responsive(), qPrintable(watchdog.verdict()));
        window.reset();
        images.retain(this, {});
    }

    void windowGoesWhileDecodesRun()
    {
        std::atomic_int requests = 0;
        int stillDecoding = 0;
        {
            ImageCache images;
            const QByteArray picture = largePicture();
            const QString source = images.sourceFor(picture);
            images.retain(this, {picture});
            {
                QQmlEngine engine;
                engine.addImageProvider(QStringLiteral("velora"), new CountingProvider(images, requests));
                QQmlComponent component(&engine);
                component.setData(kWindow, QUrl());
                std::unique_ptr<QObject> window(component.createWithInitialProperties({{"source", source}}));
                QVERIFY2(window, qPrintable(component.errorString()));
                QVERIFY(waitUntil([&] { return requests == 48; }));
                stillDecoding = tilesNotReady(qobject_cast<QQuickWindow *>(window.get())->contentItem());
                // The window, its images' responses and the engine go now, with the decodes still running.
            }
            images.retain(this, {});
            // The cache goes here and waits for the decodes still running.
        }
        QCOMPARE(requests.load(), 48);
        QVERIFY2(stillDecoding > 0, "every decode had finished before the window went; nothing was tested");
        qInfo("window torn down with %d of 48 decodes in flight", stillDecoding);
    }
};

QTEST_MAIN(TestImageTeardown)
#include "tst_image_teardown.moc"
