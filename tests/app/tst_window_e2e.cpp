// Drives the real application scene through its window, in two processes: the first sends a Chinese
// prompt and sees the placeholder and the answer; the second starts on the same data and sees the same
// conversation. Screenshots of each state go to the test artifacts folder.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ImageServiceProcess.h"

#include <QDir>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <sqlite3.h>

namespace {

const QString kPrompt = QStringLiteral("一只在月球上读书的猫");

QString dataRoot()
{
    return QStringLiteral(E2E_DATA_DIR);
}

QString artifactsDir()
{
    const QString dir = QStringLiteral(E2E_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && child->isVisible())
            found << child;
        found << itemsNamed(child, name);
    }
    return found;
}

QString databasePath()
{
    QDir().mkpath(dataRoot());
    return QDir(dataRoot()).filePath(QStringLiteral("qmv_chat_local.db"));
}

QStringList storedTexts()
{
    QStringList texts;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT text FROM messages ORDER BY id", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        texts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return texts;
}

} // namespace

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppRoot> m_root;
    QQuickWindow *m_window = nullptr;

    /// Starts the application on the test's database, talking to `apiOrigin`.
    void startApplication(const QString &apiOrigin)
    {
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), apiOrigin);
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("e2e-key"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{databasePath(), std::move(settings)});
        QVERIFY(m_root->load());
        m_window = m_root->window();
        QCOMPARE(m_window->title(), QStringLiteral("Velora"));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    QQuickItem *promptField() { return itemsNamed(m_window->contentItem(), "promptField").value(0); }

    void screenshot(const QString &name)
    {
        QTest::qWait(400); // let fades and the composer frame settle
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QDir(artifactsDir()).filePath(name)));
    }

private slots:
    void sendsAPromptAndShowsTheAnswer()
    {
        if (qEnvironmentVariable("E2E_PHASE") != QLatin1String("send"))
            QSKIP("runs in the send phase");
        QDir(dataRoot()).removeRecursively();
        ImageServiceProcess service;
        service.setBehaviour({{"delayMs", 3000}});
        startApplication(service.origin());

        // The prompt field has the keyboard focus once start-up is done, so typing goes straight to it.
        QVERIFY(waitUntil([&] { return promptField() && promptField()->hasActiveFocus(); }));
        screenshot("01-started.png");

        QInputMethodEvent typing;
        typing.setCommitString(kPrompt);
        QCoreApplication::sendEvent(m_window->focusObject(), &typing);
        QCOMPARE(promptField()->property("text").toString(), kPrompt);
        QTest::keyClick(m_window, Qt::Key_Return);

        QVERIFY(waitUntil(
            [&] { return !itemsNamed(m_window->contentItem(), "generationPlaceholder").isEmpty(); }));
        QVERIFY(promptField()->property("text").toString().isEmpty());
        screenshot("02-placeholder.png");

        // Closing the window during the generation asks first; "继续生成" keeps it open.
        m_window->close();
        QVERIFY(
            waitUntil([&] { return !itemsNamed(m_window->contentItem(), "continueGenerating").isEmpty(); }));
        QQuickItem *keepGoing = itemsNamed(m_window->contentItem(), "continueGenerating").front();
        QTest::mouseClick(
            m_window, Qt::LeftButton, {},
            keepGoing->mapToScene(QPointF(keepGoing->width() / 2, keepGoing->height() / 2)).toPoint());
        QVERIFY(
            waitUntil([&] { return itemsNamed(m_window->contentItem(), "continueGenerating").isEmpty(); }));
        QVERIFY(m_window->isVisible());

        QVERIFY(waitUntil([&] {
            const auto tiles = itemsNamed(m_window->contentItem(), "generatedImageTile");
            return tiles.size() == 1 && !tiles[0]->property("failed").toBool() &&
                   tiles[0]->property("source").toString().startsWith("image://velora/");
        }));
        QVERIFY(waitUntil(
            [&] { return itemsNamed(m_window->contentItem(), "generationPlaceholder").isEmpty(); }));
        QVERIFY(waitUntil([&] { return promptField()->hasActiveFocus(); })); // focus is back after the send
        screenshot("03-answer.png");

        // A tap on the tile opens the preview; its "引用" puts the image into the composer as a reference.
        QQuickItem *tile = itemsNamed(m_window->contentItem(), "generatedImageTile").front();
        QTest::mouseClick(m_window, Qt::LeftButton, {}, tile->mapToScene(QPointF(60, 60)).toPoint());
        QVERIFY(
            waitUntil([&] { return !itemsNamed(m_window->contentItem(), "previewQuoteButton").isEmpty(); }));
        screenshot("04-preview.png");
        QQuickItem *quote = itemsNamed(m_window->contentItem(), "previewQuoteButton").front();
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          quote->mapToScene(QPointF(quote->width() / 2, quote->height() / 2)).toPoint());
        QVERIFY(waitUntil([&] { return !itemsNamed(m_window->contentItem(), "pendingImage").isEmpty(); }));
        screenshot("05-quoted.png");

        m_window->resize(900, 800);
        screenshot("narrow-900x800.png");
        m_window->resize(1400, 900);
        screenshot("wide-1400x900.png");
        QCOMPARE(storedTexts(), QStringList({kPrompt, "已完成图片生成，共 1 张。"}));
    }

    void restartShowsTheSameConversation()
    {
        if (qEnvironmentVariable("E2E_PHASE") != QLatin1String("restore"))
            QSKIP("runs in the restore phase");
        startApplication(QStringLiteral("http://127.0.0.1:1")); // nothing needs the network now
        QVERIFY(waitUntil([&] {
            const auto texts = itemsNamed(m_window->contentItem(), "messageText");
            return texts.size() == 2;
        }));
        const auto texts = itemsNamed(m_window->contentItem(), "messageText");
        QCOMPARE(texts[0]->property("text").toString(), kPrompt);
        QCOMPARE(texts[1]->property("text").toString(), QStringLiteral("已完成图片生成，共 1 张。"));
        QVERIFY(waitUntil([&] {
            const auto tiles = itemsNamed(m_window->contentItem(), "generatedImageTile");
            return tiles.size() == 1 && tiles[0]->implicitHeight() == 220; // loaded from the stored bytes
        }));
        screenshot("06-restored.png");
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char *argv[])
{
    // Under the display the test scripts start, the real window system is used; otherwise offscreen.
    const QByteArray display = qgetenv("VELORA_TEST_DISPLAY");
    if (!display.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display);
    }
    // The URL images' disk cache stays inside the test's folder.
    qputenv("XDG_CACHE_HOME", QDir(QStringLiteral(E2E_DATA_DIR)).filePath("cache").toUtf8());
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestWindowEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_e2e.moc"
