#include "WorkspaceFixture.h"

#include "ImageDownloadAction.h"
#include "ImageFixtures.h"

#include <QDir>

class TestDownloadAction : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void oneDownloadAtATimeAndACompletedHold()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto session = awaitFuture(f.store->createSession());
        awaitFuture(f.store->saveMessage(
            ChatMessage({.text = "图",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(solidPng(QSize(4, 4), Qt::red),
                                                                            "poster.png", "image/png")}}),
            session.id));
        auto &workspace = f.start();
        const QString folder = f.dir.filePath(QStringLiteral("Downloads"));
        ImageDownloadService service(*workspace.timeline(), f.dialogs, [&] {
            QDir().mkpath(folder);
            return std::optional(folder);
        });
        ImageDownloadAction action;
        action.setProperty("service", QVariant::fromValue(&service));
        action.setProperty("messageId", *workspace.timeline()->messages().front().id());
        action.setProperty("imageIndex", 0);
        QCOMPARE(action.buttonText(), QStringLiteral("下载图片"));

        QStringList shown;
        connect(&action, &ImageDownloadAction::changed, this, [&] {
            if (action.hasProgress() && (shown.isEmpty() || shown.last() != action.statusText()))
                shown << action.statusText();
        });
        action.handleDownload();
        QVERIFY(action.isDownloading());
        QCOMPARE(action.buttonText(), QStringLiteral("正在下载..."));
        action.handleDownload(); // a second press while running starts nothing
        QVERIFY(waitUntil([&] { return !action.isDownloading(); }));

        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"poster.png"});
        QCOMPARE(f.dialogs.notices, QStringList{"图片已保存：poster.png"});
        QCOMPARE(shown.first(), QStringLiteral("正在准备下载... · 已下载 0 B"));
        QVERIFY(shown.last().startsWith(QStringLiteral("图片保存完成 · 100% · ")));
        QVERIFY(!action.hasProgress());
        QCOMPARE(action.buttonText(), QStringLiteral("下载图片"));
    }

    void controlGoneKeepsTheDownload()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto session = awaitFuture(f.store->createSession());
        awaitFuture(
            f.store->saveMessage(ChatMessage({.text = "图",
                                              .role = Role::bot,
                                              .generatedImages = {GeneratedImageAsset::fromBytes(
                                                  solidPng(QSize(4, 4), Qt::red), "kept.png", "image/png")}}),
                                 session.id));
        auto &workspace = f.start();
        const QString folder = f.dir.filePath(QStringLiteral("Downloads"));
        ImageDownloadService service(*workspace.timeline(), f.dialogs, [&] {
            QDir().mkpath(folder);
            return std::optional(folder);
        });
        {
            ImageDownloadAction action;
            action.setProperty("service", QVariant::fromValue(&service));
            action.setProperty("messageId", *workspace.timeline()->messages().front().id());
            action.setProperty("imageIndex", 0);
            action.handleDownload();
        }
        QVERIFY(waitUntil([&] { return !f.dialogs.notices.isEmpty(); }));
        QCOMPARE(f.dialogs.notices, QStringList{"图片已保存：kept.png"});
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"kept.png"});
    }
};

QTEST_MAIN(TestDownloadAction)
#include "tst_download_action.moc"
