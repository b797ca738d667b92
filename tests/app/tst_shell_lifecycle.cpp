// The window is built in steps: the intro's backdrop, its layers right after the first frame, then, once a
// frame shows them, the workspace beneath. Closing the application at any of those steps ends cleanly, the
// intro only goes once the workspace stands and has loaded its state, and what the intro covers whole is not
// drawn.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "TestDisplay.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

QQuickItem *named(QQuickWindow *window, const char *name)
{
    return window->findChild<QQuickItem *>(QLatin1String(name));
}

} // namespace

class TestShellLifecycle : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;

    std::unique_ptr<AppRoot> start()
    {
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
        auto root = std::make_unique<AppRoot>(
            AppRoot::Options{m_data.filePath(QStringLiteral("velora.db")), std::move(settings)});
        return root->load() ? std::move(root) : nullptr;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void closesAtEveryBuildStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("window just built") << 0;
        QTest::newRow("first frame shown") << 1;
        QTest::newRow("intro layers built") << 2;
        QTest::newRow("workspace loading its state") << 3;
    }
    void closesAtEveryBuildStep()
    {
        QFETCH(int, step);
        auto root = start();
        QVERIFY(root);
        QQuickWindow *window = root->window();
        QQuickItem *intro = named(window, "introScene");
        QQuickItem *workspace = named(window, "chat-home");
        QVERIFY(intro && workspace);
        if (step >= 1)
            QVERIFY(QTest::qWaitForWindowExposed(window));
        if (step >= 2)
            QVERIFY(waitUntil([&] { return intro->property("ready").toBool(); }));
        if (step >= 3) {
            QSignalSpy started(root->screen().workspace(), &ChatWorkspace::initializationChanged);
            QVERIFY(waitUntil([&] { return !started.isEmpty(); }));
        }
        root.reset(); // must not crash, hang or touch what is gone
        QTest::qWait(50);
    }

    void introWaitsForTheWorkspace()
    {
        auto root = start();
        QVERIFY(root);
        QQuickWindow *window = root->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *intro = named(window, "introScene");
        QQuickItem *workspace = named(window, "chat-home");
        QVERIFY(intro->isEnabled());
        QVERIFY(waitUntil([&] { return !intro->isEnabled(); }, 30000));
        QCOMPARE(workspace->property("status").toInt(), 1); // Loader.Ready
        QVERIFY(!root->screen().workspace()->isInitializing());
        QVERIFY(named(window, "composer"));
    }

    void layersReachTheScreenBeforeTheWorkspaceIsBuilt()
    {
        // Whether a frame showed the layers: read as it is synchronised (this thread waits meanwhile), known
        // once it is swapped. Declared first, so the window goes before them.
        std::atomic<bool> syncedLayers{false}, swappedLayers{false};
        std::optional<bool> layersShownWhenBuilt;
        auto root = start();
        QVERIFY(root);
        QQuickWindow *window = root->window();
        QQuickItem *intro = named(window, "introScene");
        QQuickItem *workspace = named(window, "chat-home");
        connect(
            window, &QQuickWindow::afterSynchronizing, this,
            [&] { syncedLayers = intro->property("ready").toBool(); }, Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this, [&] { swappedLayers = syncedLayers.load(); },
            Qt::DirectConnection);
        // The loader takes the workspace as its child as it builds it.
        connect(workspace, &QQuickItem::childrenChanged, this, [&] {
            if (!layersShownWhenBuilt)
                layersShownWhenBuilt = swappedLayers.load();
        });
        QVERIFY(waitUntil([&] { return layersShownWhenBuilt.has_value(); }, 30000));
        QVERIFY2(*layersShownWhenBuilt, "the workspace was built before a frame showed the intro's layers");

        // Beneath the intro the workspace is not drawn; it shows from the start of the fade.
        QCOMPARE(workspace->opacity(), 0.0);
        QVERIFY(waitUntil([&] { return !intro->isEnabled(); }, 30000));
        QVERIFY(waitUntil([&] { return workspace->opacity() == 1.0; }));
        // Once the intro has gone its full-window pictures go too.
        QVERIFY(waitUntil([&] { return !intro->isVisible(); }, 30000));
        QVERIFY(waitUntil([&] {
            const auto painted = window->findChildren<QQuickPaintedItem *>();
            return std::none_of(painted.begin(), painted.end(), [](const QQuickPaintedItem *item) {
                return QByteArray(item->metaObject()->className()).startsWith("Intro");
            });
        }));
    }
};

int main(int argc, char *argv[])
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestShellLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shell_lifecycle.moc"
