// The window is built in steps: the intro's layers, then, right after the first frame, the workspace beneath
// them. Closing the application at any of those steps ends cleanly, and the intro only goes once the
// workspace stands and has loaded its state.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "TestDisplay.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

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
