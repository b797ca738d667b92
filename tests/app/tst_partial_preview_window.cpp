// The placeholder of a streamed generation in the real window: each partial image is drawn in its card as
// it arrives, with its number, before anything is stored; the final image then takes its place.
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

namespace {

/// Whether two colours are alike, allowing for smooth scaling.
bool alike(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) <= 24;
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
