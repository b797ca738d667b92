// The editor page and the outpaint dialog in a real window: brushing with the mouse reaches the editor and
// shows on screen, the dialog's sliders and schematic follow its state. With VELORA_SCREENSHOT_DIR set, the
// rendered windows are saved there.
#include "AsyncTestSupport.h"
#include "HttpClient.h"
#include "ImageFixtures.h"
#include "InpaintEditor.h"
#include "OutpaintConfig.h"
#include "SettledScene.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

// The QML module is linked statically. Without this reference its plugin may be left out of the
// executable, and the import of Velora.Editing in the inline QML would fail.
Q_IMPORT_QML_PLUGIN(Velora_EditingPlugin)

namespace {

/// A small landscape: sky, sun, hills.
QByteArray landscapePng()
{
    // The image starts uninitialised, so the sky has to be painted first and over the whole
    // rectangle. Below y = 700 the gradient continues with its last colour.
    QImage image(1536, 1024, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(0x7D, 0xB9, 0xE8));
    sky.setColorAt(1, QColor(0xFD, 0xE6, 0xC4));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xC8, 0x57));
    painter.drawEllipse(QPointF(1100, 300), 110, 110);
    painter.setBrush(QColor(0x4C, 0x8C, 0x4A));
    // The ellipse is centred below the bottom edge at 1024, so only its top, from 1150 - 420 = 730
    // down, shows as a hill.
    painter.drawEllipse(QPointF(400, 1150), 900, 420);
    painter.setBrush(QColor(0x2F, 0x6B, 0x3A));
    painter.drawEllipse(QPointF(1300, 1200), 800, 380);
    return encodePng(image);
}

// Builds a window from inline QML. The properties are set during creation, which is what lets the
// root object declare them as required. The returned window has no parent, so the caller owns it
// and has to delete it.
QQuickWindow *createWindow(QQmlEngine &engine, const QByteArray &qml, const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("inline.qml")));
    QObject *object = component.createWithInitialProperties(properties);
    // A syntax error, a missing module or an unset required property ends up here. The run stops
    // with the QML error text, since a test cannot go on without its window.
    if (!object)
        qFatal("%s", qPrintable(component.errorString()));
    // The cast gives null if the root element is not a window.
    return qobject_cast<QQuickWindow *>(object);
}

void saveScreenshot(QQuickWindow &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    // A QVERIFY inside a helper returns from the helper alone: the test is marked as failed, but
    // its remaining steps still run. QImage::save does not create folders, so the folder must
    // already exist.
    if (!folder.isEmpty())
        QVERIFY(window.grabWindow().save(folder + u'/' + name));
}

} // namespace

// One QML engine serves both tests. Each window is local to its test and so is destroyed before
// the engine that created it.
class EditingViewsTest : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;

private Q_SLOTS:
    // Runs once before the first test. The engine looks for the Velora.Editing module under this
    // resource folder, so the path has to be added before a window is created.
    void initTestCase() { m_engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    void brushingWithTheMouseShowsTheStroke()
    {
        // The order of these locals matters: the window is destroyed first, then the editor its
        // bindings read, and the client last.
        HttpClient http;
        InpaintEditor editor(GeneratedImageAsset::fromBytes(landscapePng(), "l.png", "image/png"), http);
        std::unique_ptr<QQuickWindow> window(createWindow(m_engine, R"(
            import QtQuick
            import QtQuick.Controls
            import Velora.Editing
            ApplicationWindow {
                id: root
                required property InpaintEditor editor
                width: 1280; height: 820; visible: true
                InpaintEditorPage { editor: root.editor; Component.onCompleted: open() }
            })",
                                                          {{"editor", QVariant::fromValue(&editor)}}));
        // Until the window is exposed it may have neither layout nor a rendered frame, and the
        // sizes and pixels below would mean nothing.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        awaitTask(editor.previewReady());
        QCOMPARE(editor.previewStatus(), InpaintEditor::PreviewStatus::Ready);
        auto *surface = window->findChild<QQuickItem *>(QStringLiteral("brushSurface"));
        QVERIFY(surface);
        // The image rectangle needs both the loaded preview and a laid-out surface. The layout may
        // arrive after the preview, so the test waits for both, which also makes the dereference
        // below valid.
        QVERIFY(waitUntil([&] { return editor.imageRect().has_value() && surface->width() > 0; }));
        // Side by side at this width: the surface is 0.72 of its width high, capped at 600.
        QVERIFY(std::abs(surface->height() - std::clamp(0.72 * surface->width(), 320.0, 600.0)) <= 1);

        editor.setPromptText(QStringLiteral("把太阳换成一轮弯月"));
        const QRectF image = *editor.imageRect();
        // Maps a fraction of the image to a window position. The image rectangle is in the
        // surface's own coordinates, so the point is moved to scene coordinates, which mouse
        // events and grabbed pixels share.
        const auto toWindow = [&](double fx, double fy) {
            return surface
                ->mapToScene(QPointF(image.left() + fx * image.width(), image.top() + fy * image.height()))
                .toPoint();
        };
        // The twelve moves end at 0.62 + 0.18 = 0.8 and 0.22 + 0.12 = 0.34, where the button is
        // released. The press and the moves offer 13 points, but the editor drops points less than
        // 4 units apart, so at least 8 are asked for.
        QTest::mousePress(window.get(), Qt::LeftButton, {}, toWindow(0.62, 0.22));
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(window.get(), toWindow(0.62 + step * 0.015, 0.22 + step * 0.01));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, toWindow(0.8, 0.34));
        QCOMPARE(editor.strokes().size(), 1);
        QVERIFY(editor.strokes().front().size() >= 8);
        QVERIFY(!editor.isPainting());

        // grabWindow renders the current state, so the finished stroke is in the picture without
        // waiting for the next frame.
        const QImage shot = window->grabWindow();
        // (0.71, 0.28) is the position of the sixth move, on the centre line of the stroke. A
        // finished stroke is painted #1D4ED8, with red 29 and blue 216, which the limits leave
        // room around.
        const QColor stroke = shot.pixelColor(toWindow(0.71, 0.28));
        QVERIFY2(stroke.blue() > 180 && stroke.red() < 60,
                 qPrintable(QStringLiteral("no blue stroke on screen: %1").arg(stroke.name())));
        // Away from the stroke the image is darkened, not hidden.
        const QColor away = shot.pixelColor(toWindow(0.1, 0.1));
        // At a tenth of the height the sky has a blue of about 227. The two covers each leave 0.76
        // of it, which gives about 131.
        QVERIFY(away.blue() > 60 && away.blue() < 200);
        saveScreenshot(*window, QStringLiteral("inpaint-editor.png"));

        auto *submit = window->findChild<QQuickItem *>(QStringLiteral("startInpaintButton"));
        QVERIFY(submit && submit->isEnabled());
        // Emitting the signal by name works wherever the button lies, but it also bypasses the
        // enabled state, which is why that is checked first.
        QMetaObject::invokeMethod(submit, "clicked");
        QVERIFY(editor.isClosed());
        QCOMPARE(editor.result()->prompt, QStringLiteral("把太阳换成一轮弯月"));
    }

    void outpaintDialogShowsTheSidesAndSchematic()
    {
        OutpaintConfig config;
        std::unique_ptr<QQuickWindow> window(createWindow(m_engine, R"(
            import QtQuick
            import QtQuick.Controls
            import Velora.Editing
            ApplicationWindow {
                id: root
                required property OutpaintConfig config
                width: 900; height: 820; visible: true
                color: "#0B1120"
                OutpaintConfigDialog { config: root.config; Component.onCompleted: open() }
            })",
                                                          {{"config", QVariant::fromValue(&config)}}));
        // The sides are changed after the window is shown, so the open dialog has to follow its
        // state and not just read it once.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        config.setPromptText(QStringLiteral("向右扩展窗外风景，并在顶部补一些云层"));
        config.setLeftRatio(0.1);
        config.setTopRatio(0.2);
        auto *schematic = window->findChild<QQuickItem *>(QStringLiteral("outpaintSchematic"));
        QVERIFY(schematic);
        QVERIFY(waitUntil([&] { return schematic->width() > 0; }));
        // The list names whatever has not come to rest. The schematic's position is recorded next,
        // and a dialog still sliding or scaling in would make the later comparisons fail.
        const QStringList moving = waitForRest(*window); // the dialog's opening transition
        QVERIFY2(moving.isEmpty(), qPrintable(moving.join(u'\n')));
        saveScreenshot(*window, QStringLiteral("outpaint-dialog.png"));

        // Moving the sliders redraws the schematic; the dialog and its sliders stay where they are, so a
        // second click lands on the slider the user aimed at.
        const QRectF before = schematic->mapRectToScene(schematic->boundingRect());
        // The position was recorded with 0.2 above and nothing below. These steps add 0.7 in total
        // and shift it from the bottom to the top and then to an even split, so both the size and
        // the placement of the drawn canvas change while the item must not move.
        for (const double ratio : {0.0, 0.7, 0.35}) {
            config.setTopRatio(ratio);
            config.setBottomRatio(0.7 - ratio);
            // Without this the layout might not have run yet, and the old geometry would pass the
            // comparison.
            window->grabWindow(); // lays out and draws the frame the user would see
            QCOMPARE(schematic->mapRectToScene(schematic->boundingRect()), before);
        }
        config.setTopRatio(0.2);
        config.setBottomRatio(0);

        auto *start = window->findChild<QQuickItem *>(QStringLiteral("startOutpaintButton"));
        QVERIFY(start);
        QMetaObject::invokeMethod(start, "clicked");
        QVERIFY(config.isClosed());
        // The right side was never set here, so 0.35 is the dialog's starting value, unaffected by
        // the changes to the other sides.
        QCOMPARE(config.result()->rightRatio, 0.35);
    }
};

// Written out instead of using QTEST_MAIN, because the style has to be chosen before QML that
// imports Qt Quick Controls is loaded. The fixed style keeps control sizes from depending on the
// platform's default.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The labels are Chinese, so a font with CJK glyphs is requested. If it is not installed, Qt
    // picks a substitute.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    QGuiApplication::setFont(font);
    // The test object holds a QML engine, so it is created after the application and destroyed
    // before it. The number of failed tests becomes the exit code.
    EditingViewsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_editing_views.moc"
