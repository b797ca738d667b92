// The placeholder of a streamed generation in the real window: each partial image is drawn in its card as
// it arrives, with its number, before anything is stored; the final image then takes its place, in a tile
// that keeps its size and never shows an empty or dark face while its picture comes in.
#include "AppSetup.h"
#include "Draft.h"
#include "GenerationLock.h"
#include "SendController.h"
#include "ServiceWindow.h"
#include "TestDisplay.h"
#include "Timeline.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVector3D>

#include <functional>

namespace {

/// Whether two colours are alike, allowing for smooth scaling.
bool alike(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= 24;
}

/// The mean colour of `image` inside `area`.
QColor meanColour(const QImage &image, const QRect &area)
{
    qint64 red = 0, green = 0, blue = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    }
    const qint64 count = qMax<qint64>(1, qint64(area.width()) * area.height());
    return QColor(int(red / count), int(green / count), int(blue / count));
}

/// How far `colour` lies from every blend of `from` and `to`: a picture fading in over the loading face
/// passes along that line and nowhere else.
qreal distanceFromBlend(QColor colour, QColor from, QColor to)
{
    const QVector3D a(from.red(), from.green(), from.blue());
    const QVector3D b(to.red(), to.green(), to.blue());
    const QVector3D c(colour.red(), colour.green(), colour.blue());
    const float length = (b - a).lengthSquared();
    const float share = length > 0 ? qBound(0.f, QVector3D::dotProduct(c - a, b - a) / length, 1.f) : 0;
    return (c - (a + share * (b - a))).length();
}

} // namespace

class TestPartialPreviewWindow : public QObject
{
    Q_OBJECT

    ServiceWindow m_app;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const QString &name) { return m_app.item(name); }
    ChatWorkspace &workspace() { return m_app.workspace(); }

    /// The colour the window shows at the centre of the placeholder's partial image, and the colour at the
    /// centre of the partial image the timeline holds; nullopt while none is drawn.
    std::optional<std::pair<QColor, QColor>> partialCentre()
    {
        QQuickItem *painter = item(QStringLiteral("partialImage"));
        const QImage &partial = workspace().timeline()->partialImage();
        if (!painter || partial.isNull() || painter->width() < 10)
            return std::nullopt;
        const QImage frame = m_window->grabWindow();
        const QPointF centre = painter->mapToScene(QPointF(painter->width() / 2, painter->height() / 2));
        const QPoint pixel = (centre * frame.devicePixelRatio()).toPoint();
        return std::pair(frame.pixelColor(pixel),
                         partial.pixelColor(partial.width() / 2, partial.height() / 2));
    }

    /// The timeline's last row as drawn, the one a new answer arrives in.
    QQuickItem *newestRow()
    {
        QQuickItem *newest = nullptr;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *parent) {
            for (QQuickItem *child : parent->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->objectName() == QLatin1String("messageRow") &&
                    (!newest || child->mapToScene({}).y() > newest->mapToScene({}).y()))
                    newest = child;
                visit(child);
            }
        };
        visit(m_window->contentItem());
        return newest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.open({{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("preview-key")},
                            {QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official")}}));
        m_window = m_app.window;
    }

    void partialImagesAreDrawnInThePlaceholder()
    {
        // A partial image every 1.5 s: long enough to be seen on a loaded machine; nothing waits for it.
        m_app.service->setBehaviour({{"official", true}, {"mode", "official"}, {"eventDelayMs", 1500}});
        workspace().draft()->setText(QStringLiteral("一座灯塔"));
        workspace().sending()->handleSend();

        for (const QString &caption : {QStringLiteral("预览 1"), QStringLiteral("预览 2")}) {
            QVERIFY2(waitUntil([&] {
                         const QQuickItem *label = item(QStringLiteral("partialImageCaption"));
                         const auto colours = partialCentre();
                         return label && label->property("text").toString() == caption && colours &&
                                alike(colours->first, colours->second);
                     }),
                     qPrintable(caption + QStringLiteral(" was not drawn in the placeholder")));
            // Drawn before anything is stored: the placeholder still stands in for the answer.
            QCOMPARE(workspace().timeline()->messages().back().deliveryState(),
                     MessageDeliveryState::pending);
            QVERIFY(item(QStringLiteral("generationPlaceholder")));
        }

        QVERIFY(waitUntil([&] {
            return !workspace().lock()->isSending() && !item(QStringLiteral("generationPlaceholder")) &&
                   item(QStringLiteral("generatedImageTile"));
        }));
        QCOMPARE(workspace().timeline()->messages().back().generatedImages().size(), 1);
        QVERIFY(!item(QStringLiteral("partialImage")));
    }

    void anArrivingPictureKeepsItsTileSteady()
    {
        m_app.service->setBehaviour({{"official", true}, {"mode", "official"}});
        workspace().draft()->setText(QStringLiteral("一片向日葵田"));
        workspace().sending()->handleSend();
        QVERIFY(waitUntil([&] { return item(QStringLiteral("generationPlaceholder")) != nullptr; }));

        // Every frame from the one the new answer's tile first shows in until its picture stands whole:
        // the sizes of the tile and of its row, and the colour of the tile's middle (clear of its buttons).
        QList<QSizeF> tileSizes;
        QList<qreal> rowHeights;
        QList<QColor> middles;
        bool sawFadingIn = false;
        QVERIFY(waitUntil([&] {
            QQuickItem *row = newestRow();
            QQuickItem *tile = row ? shownItem(row, QStringLiteral("generatedImageTile")) : nullptr;
            QQuickItem *picture = tile ? shownItem(tile, QStringLiteral("tilePicture")) : nullptr;
            if (!picture)
                return false;
            const QImage frame = m_window->grabWindow();
            const QRectF middle =
                tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height())).adjusted(44, 44, -44, -44);
            const qreal ratio = frame.devicePixelRatio();
            middles << meanColour(frame, QRectF(middle.topLeft() * ratio, middle.size() * ratio).toRect());
            tileSizes << tile->size();
            rowHeights << row->height();
            const bool whole = picture->property("status").toInt() == 1 /* Image.Ready */ &&
                               qFuzzyCompare(picture->opacity(), 1.0);
            sawFadingIn = sawFadingIn || !whole;
            return whole;
        }));
        QVERIFY2(sawFadingIn, "no frame showed the picture arriving");

        const QColor loadingFace(0xCB, 0xD5, 0xE1);
        const QColor picture = middles.last();
        for (qsizetype i = 0; i < middles.size(); ++i) {
            QVERIFY2(
                distanceFromBlend(middles[i], loadingFace, picture) < 30,
                qPrintable(QStringLiteral("frame %1 of %2 shows %3 in the tile, neither its loading face "
                                          "nor its picture %4")
                               .arg(i + 1)
                               .arg(middles.size())
                               .arg(middles[i].name(), picture.name())));
            QCOMPARE(tileSizes[i], tileSizes.first());
            QCOMPARE(rowHeights[i], rowHeights.first());
        }
    }

    void cleanupTestCase() { m_app.root.reset(); }
};

int main(int argc, char **argv)
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestPartialPreviewWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_partial_preview_window.moc"
