// The intro scene rendered in a real window at chosen moments of a gate on a test clock; each frame is
// saved to the test artifacts folder.
#include "SplashIntroGate.h"
#include "TestDisplay.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The scene's QML module is linked in statically, so its plugin has to be named here for the
// linker to keep it and for the engine to find its types.
Q_IMPORT_QML_PLUGIN(Velora_IntroPlugin)

namespace {

// Searches the visual children depth first and returns the text of the first item with that object
// name; the root itself is not compared. A null string means the subtree holds no match, so the
// search goes on with the next sibling.
QString textOf(QQuickItem *root, const QString &name)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child->property("text").toString();
        const QString found = textOf(child, name);
        if (!found.isNull())
            return found;
    }
    return {};
}

} // namespace

// Each row winds a gate forward by hand, then builds the scene on that gate and compares its texts
// and pixels.
class TestIntroScene : public QObject
{
    Q_OBJECT

private slots:
    void frames_data()
    {
        // A non-negative initialisedAt has to be a multiple of 50 and no later than ms, because
        // the stepping loop compares it for equality.
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("initialisedAt"); // -1: never reported
        QTest::addColumn<QString>("readyValue");
        QTest::addColumn<bool>("waitingText");
        QTest::addColumn<QString>("file");
        QTest::newRow("entering") << 500 << -1 << "14%" << false << "intro-0.5s.png";
        QTest::newRow("stage open") << 2500 << 1000 << "100%" << false << "intro-2.5s.png";
        QTest::newRow("waiting form") << 5000 << -1 << "100%" << true << "intro-waiting.png";
    }
    void frames()
    {
        QFETCH(int, ms);
        QFETCH(int, initialisedAt);
        QFETCH(QString, readyValue);
        QFETCH(bool, waitingText);
        QFETCH(QString, file);

        // The gate reads this variable through a reference, so it has to outlive the gate.
        qint64 now = 0;
        SplashIntroGate gate([&] { return now; });
        gate.handleInitializationChanged(true);
        // Steps of 50 ms, the last one cut to land on ms: 500 takes ten ticks. The end of
        // initialisation is reported before the tick of the same moment. After the loop the clock
        // stands still, however long the window takes to show.
        while (now < ms) {
            now = std::min<qint64>(now + 50, ms);
            if (now == initialisedAt)
                gate.handleInitializationChanged(false);
            gate.tick();
        }

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velora/Intro/qml/SplashIntroScene.qml")));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(1400, 900);
        // Lets the window drive the building of asynchronously created items between its frames.
        engine.setIncubationController(window.incubationController());
        // Declared after the gate, the engine and the window, so the scene is destroyed before
        // them.
        std::unique_ptr<QObject> created(
            component.createWithInitialProperties({{QStringLiteral("gate"), QVariant::fromValue(&gate)}}));
        QVERIFY2(created, qPrintable(component.errorString()));
        auto *scene = qobject_cast<QQuickItem *>(created.get());
        // This sets the visual parent only; the unique_ptr still owns the scene.
        scene->setParentItem(window.contentItem());
        scene->setSize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The pieces over the backdrop are built in the frames after the first.
        QTRY_VERIFY_WITH_TIMEOUT(scene->property("ready").toBool(), 60000);

        QCOMPARE(textOf(scene, "readyCardValue"), readyValue);
        // The expected wording comes from the scene's own functions, so these lines check which
        // state reaches each text, not the wording itself.
        QCOMPARE(textOf(scene, "heroBody"), SplashIntroScene::heroBody(waitingText));
        QCOMPARE(textOf(scene, "stageCaption"), SplashIntroScene::stageCaption(gate.ambient()));
        QCOMPARE(textOf(scene, "footerStatus"), SplashIntroScene::footerStatus(initialisedAt >= 0));

        // The saved frame shows the scene: its layers, not the bare gradient beneath them.
        const QImage frame = window.grabWindow();
        QVERIFY(!frame.isNull());
        // The layers are recognised by class name among the direct children; if there were several
        // loaders, the last would be taken.
        QQuickItem *layers = nullptr;
        for (QQuickItem *child : scene->childItems())
            if (child->inherits("QQuickLoader"))
                layers = child;
        QVERIFY(layers);
        layers->setVisible(false);
        const QImage gradient = window.grabWindow();
        layers->setVisible(true);
        qsizetype differing = 0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) {
                // A sample counts as different when its three channel differences add up to at
                // least 24, for instance 8 in each.
                const QRgb a = frame.pixel(x, y), b = gradient.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                 std::abs(qBlue(a) - qBlue(b)) >=
                             24;
            }
        // One pixel in four is sampled each way. A 1400 by 900 frame gives 350 × 225 = 78750
        // samples, of which at least 3938 must differ.
        const double shown = double(differing) / ((frame.width() / 4) * (frame.height() / 4));
        QVERIFY2(
            shown >= 0.05,
            qPrintable(
                QStringLiteral("the scene's layers cover %1% of the frame").arg(shown * 100, 0, 'f', 1)));
        const QString dir = QStringLiteral(ARTIFACTS_DIR);
        QDir().mkpath(dir);
        QVERIFY(frame.save(QDir(dir).filePath(file)));
    }
};

int main(int argc, char *argv[])
{
    // Comes before the application object, since Qt picks its platform plugin while that is
    // constructed.
    useTestDisplay();
    QGuiApplication app(argc, argv);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    QGuiApplication::setFont(font);
    TestIntroScene test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_intro_scene.moc"
