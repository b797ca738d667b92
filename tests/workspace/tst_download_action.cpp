/*
 * Presses the image download control against a running workspace and checks the files, notices and
 * status texts that follow. The action gets a download service, a message id and an image index as
 * properties, and handleDownload() starts work that goes on in the event loop, so the tests wait
 * with waitUntil before they look at the result. The image is either saved to the store before the
 * workspace starts or generated through the shared image service. That service process lasts for
 * the whole run, while the workspace, store and dialogs are new in each test.
 */
#include "WorkspaceFixture.h"

#include "ImageDownloadAction.h"
#include "ImageFixtures.h"
#include "ImageStoryFiles.h"
#include "ImageStorySource.h"

#include <QDir>

class TestDownloadAction : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // Qt Test runs this slot once before the test functions, so m_service is set by the time a
    // fixture dereferences it.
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
        // Started only after the message is saved, so the timeline loads it and front() has the
        // stored id the action needs.
        auto &workspace = f.start();
        const QString folder = f.dir.filePath(QStringLiteral("Downloads"));
        // The callback names the destination and creates it first. It captures folder by
        // reference, so folder must outlive the service. The first null is the story source, which
        // savedImageCarriesItsStory supplies.
        ImageDownloadService service(*workspace.timeline(), f.dialogs, nullptr, nullptr, [&] {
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
            // The signal can come again with the same text, so only a text that differs from the
            // last one is kept. The hasProgress() check leaves out changes that come once the
            // progress is cleared.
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
        // The action has dropped its progress by now, so the final status can be checked only from
        // the recorded list.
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
        ImageDownloadService service(*workspace.timeline(), f.dialogs, nullptr, nullptr, [&] {
            QDir().mkpath(folder);
            return std::optional(folder);
        });
        {
            // The action is destroyed at the end of this block, right after the press. The service
            // lives outside it and has to finish the download alone.
            ImageDownloadAction action;
            action.setProperty("service", QVariant::fromValue(&service));
            action.setProperty("messageId", *workspace.timeline()->messages().front().id());
            action.setProperty("imageIndex", 0);
            action.handleDownload();
        }
        // With the action gone there is no isDownloading() to ask, so the notice marks the end.
        QVERIFY(waitUntil([&] { return !f.dialogs.notices.isEmpty(); }));
        QCOMPARE(f.dialogs.notices, QStringList{"图片已保存：kept.png"});
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"kept.png"});
    }
    void savedImageCarriesItsStory_data()
    {
        QTest::addColumn<bool>("embed");
        QTest::newRow("switch on (default)") << true;
        QTest::newRow("switch off") << false;
    }

    void savedImageCarriesItsStory()
    {
        QFETCH(bool, embed);
        WorkspaceFixture f(*m_service);
        // A pointer, because restart() hands back another workspace and the rest of the test must
        // use that one.
        ChatWorkspace *workspace = &f.start();
        if (!embed) {
            workspace->privacy()->setEmbedImageStory(false);
            // The draft takes up the switch with a delay. After the restart it is checked without
            // waiting, so the value must already be loaded by then.
            QVERIFY(waitUntil([&] { return !workspace->draft()->embedImageStory(); }));
            workspace = &f.restart(); // the switch is kept with the other settings
            QVERIFY(!workspace->draft()->embedImageStory());
        }
        m_service->setBehaviour({{"mode", "b64"}});
        workspace->draft()->setOptions(
            ImageGenerationOptions(QStringLiteral("1536x1024"), QStringLiteral("high")));
        f.send(QStringLiteral("a lighthouse"));
        const ChatMessage first = workspace->timeline()->messages().back();
        workspace->composer()->quoteGeneratedImage(first.generatedImages().front(),
                                                   StoredImageRef::inMessage(*first.id(), 0));
        // The quoted image is attached asynchronously. Sending before it is there would make the
        // second image without a reference, and its story would have no parent.
        QVERIFY(waitUntil([&] { return workspace->draft()->attachments().size() == 1; }));
        f.send(QStringLiteral("雨夜里的灯塔"));
        QVERIFY(f.dialogs.errors.isEmpty());
        const ChatMessage answer = workspace->timeline()->messages().back();

        const QString folder = f.dir.filePath(QStringLiteral("Downloads"));
        ImageStorySource stories(*f.store, *workspace->sessionList(), *workspace->draft());
        ImageDownloadService service(*workspace->timeline(), f.dialogs, &stories, nullptr, [&] {
            QDir().mkpath(folder);
            return std::optional(folder);
        });
        ImageDownloadAction action;
        action.setProperty("service", QVariant::fromValue(&service));
        action.setProperty("messageId", *answer.id());
        action.setProperty("imageIndex", 0);
        // Cleared so the wait below ends on the download's notice and not on one left from
        // generating.
        f.dialogs.notices.clear();
        action.handleDownload();
        QVERIFY(waitUntil([&] { return !f.dialogs.notices.isEmpty(); }));
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(QDir(folder).filePath(files.front()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        const QByteArray stored = storedBytesOf(*f.store, answer.generatedImages().front());

        const std::optional<ImageStory> story = ImageStoryFiles::read(saved);
        if (!embed) {
            // Without a story the file must be the stored image byte for byte.
            QCOMPARE(saved, stored);
            QCOMPARE(story, std::nullopt);
            return;
        }
        QVERIFY(story);
        const QImage picture = QImage::fromData(saved);
        // Embedding a story may change the bytes but not the picture, so the decoded images are
        // compared.
        QCOMPARE(picture, QImage::fromData(stored));
        QCOMPARE(story->prompt, QStringLiteral("雨夜里的灯塔"));
        QCOMPARE(story->requestedSize, QStringLiteral("1536x1024"));
        // The actual size comes from the decoded picture, so it may differ from the 1536x1024 that
        // was requested.
        QCOMPARE(story->actualSize, QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()));
        QCOMPARE(story->quality, QStringLiteral("high"));
        QCOMPARE(story->createdAt, answer.createdAt().toString());
        QCOMPARE(story->sessionTitle, workspace->sessionList()->activeSession()->title);
        // The single parent is the lighthouse image quoted before the second prompt was sent.
        QCOMPARE(story->parents.size(), 1);
        QCOMPARE(story->parents.front().relation, QStringLiteral("reference"));
        QVERIFY(story->parents.front().imageId);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDownloadAction)
#include "tst_download_action.moc"
