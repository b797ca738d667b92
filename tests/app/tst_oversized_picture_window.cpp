// A stored answer whose picture announces 50000 × 50000 pixels, in the real window: its tile ends in the
// error state, not turning its spinner, and says why in the app's words.
#include "AppRoot.h"
#include "AppSetup.h"
#include "AsyncTestSupport.h"
#include "ImageFixtures.h"
#include "LocalStorageService.h"
#include "SceneItems.h"
#include "TestDisplay.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>

// Writes one bot answer with an oversized picture into a fresh database, then starts the
// application root on that same file and polls the window's items until the tile reports its
// failure. The seeding store lives in its own block, so it is gone before the root opens the file.
// The root is released in cleanupTestCase, while the QGuiApplication made in main still exists.
class TestOversizedPictureWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    std::unique_ptr<AppRoot> m_root;

private slots:
    void tileSaysThePictureIsTooLarge()
    {
        // Set before anything asks for a standard path, so the run stays out of the user's own
        // data and settings folders.
        QStandardPaths::setTestModeEnabled(true);
        const QString path = m_data.filePath(QStringLiteral("qmv_chat_local.db"));
        {
            LocalStorageService store(path);
            awaitFuture(store.initialize());
            const ChatSessionInfo session = awaitFuture(store.createSession());
            awaitFuture(
                store.writeAppState(QStringLiteral("privacy_acknowledged_v1"), QStringLiteral("true")));
            awaitFuture(
                store.saveMessage(ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                                               .role = Role::bot,
                                               .generatedImages = {GeneratedImageAsset::fromBytes(
                                                   pngAnnouncing({50000, 50000}), QStringLiteral("g.png"),
                                                   QStringLiteral("image/png"))}}),
                                  session.id));
        }
        auto settings = std::make_unique<FixedSettings>();
        settings->set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        settings->set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("unused"));
        m_root = std::make_unique<AppRoot>(AppRoot::Options{path, std::move(settings)});
        QVERIFY(m_root->load());
        QQuickWindow *window = m_root->window();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QQuickItem *failure = nullptr;
        // Every poll looks both items up again, so failure points at the text found by the poll
        // that passed.
        QVERIFY(waitUntil([&] {
            QQuickItem *tile = shownItem(window->contentItem(), QStringLiteral("generatedImageTile"));
            failure = shownItem(window->contentItem(), QStringLiteral("tileFailure"));
            return tile && tile->property("failed").toBool() && failure;
        }));
        // 50000 × 50000 is 2500 million pixels, about 39 times the limit of 64 million that the
        // sentence names, while the announcing file itself stays small.
        QCOMPARE(failure->property("text").toString(),
                 QStringLiteral("图片过大（单张最多 64 MB、6400 万像素），不予显示：50000×50000 像素"));
    }

    void cleanupTestCase() { m_root.reset(); }
};

int main(int argc, char **argv)
{
    useTestDisplay();
    QGuiApplication app(argc, argv);
    AppSetup::prepareApplication();
    TestOversizedPictureWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oversized_picture_window.moc"
