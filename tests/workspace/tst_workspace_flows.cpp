/*
 * Drives a ChatWorkspace through its user-visible flows against a scripted image service and a
 * real SQLite store, then checks what the timeline, session list, history, dialogs and stored rows
 * hold. One service process is shared by the whole run, while each flow test builds its own
 * WorkspaceFixture with its own store and recorded dialogs. A flow test usually starts the
 * workspace, scripts the service if it needs a special answer, acts through the draft, sending or
 * session actions, and waits on a condition before comparing. Waiting matters because storing,
 * generating and fetching finish later through the event loop. Many tests compare the timeline
 * with messages loaded straight from the store, so a view that is right only in memory still
 * fails.
 */
#include "WorkspaceFixture.h"

#include "GeneratedImageHistorySheet.h"
#include "ImageFixtures.h"
#include "LocalPromptFilter.h"
#include "SessionRows.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>

#include <sqlite3.h>

namespace {

// Changes the database over a second connection, behind the store's back. The store keeps its own
// connection open and learns of the change only when its next statement runs into it, which is how
// a test makes a write fail after a normal start.
void execSqlOn(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The attachment holds real encoded PNG bytes, 32 by 32 pixels in one colour, so it passes through
// sending and storing like a picked file. Tests tell two attachments apart by name and colour.
ChatImageAttachment pngAttachment(const QString &name, QColor colour)
{
    return ChatImageAttachment(solidPng(QSize(32, 32), colour), name, QStringLiteral("image/png"));
}

// Keeps the order of the messages, so one QCOMPARE checks count, order and wording together, and
// the same helper serves both timeline messages and stored ones.
QStringList textsOf(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const auto &message : messages)
        texts << message.text();
    return texts;
}

/// What the timeline's generated-image tiles are given to show, row by row.
QStringList tileSources(ChatWorkspace &workspace)
{
    // Goes through the model's role rather than the messages, because the role is what a view
    // receives. A row without generated images adds nothing, while an image with nothing to open
    // adds an empty string; the result therefore counts image tiles, not rows.
    QStringList sources;
    MessageListModel *model = workspace.timeline()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QVariantList images =
            model->data(model->index(row), MessageListModel::GeneratedImagesRole).toList();
        for (const QVariant &image : images)
            sources << image.toMap().value(QStringLiteral("source")).toString();
    }
    return sources;
}

/// The key the image provider is asked for, from a view's source.
QString providerKey(const QString &source)
{
    return source.mid(QStringLiteral("image://velora/").size());
}

// The count belongs to the shared service process, so tests read it before and after an action and
// use the difference rather than the value itself.
int fileRequests(ImageServiceProcess &service)
{
    return service.lastRequest()["fileRequestCount"];
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a slot once per row when
// a slot of the same name ending in _data exists. The service is the only state the tests share; a
// test that needs other behaviour sets it for itself.
class TestWorkspaceFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // Qt Test calls this once before the first test, so the process is started a single time and
    // every fixture is built on a service that already exists.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    // Builds the workspace by hand instead of calling f.start(), because the spy must be connected
    // before start() runs; otherwise the first of the two signals would be missed.
    void firstStartCreatesAndOpensASession()
    {
        WorkspaceFixture f(*m_service);
        f.workspace = std::make_unique<ChatWorkspace>(f.services(), f.dialogs);
        QSignalSpy gate(f.workspace.get(), &ChatWorkspace::initializationChanged);
        f.workspace->start();
        QVERIFY(waitUntil([&] { return !f.workspace->isInitializing(); }));
        // Exactly two changes are allowed: into initialization and out of it. A third would mean
        // the gate flickered while the first session was being created.
        QCOMPARE(gate.size(), 2);
        QCOMPARE(gate[0][0].toBool(), true);
        QCOMPARE(gate[1][0].toBool(), false);
        QCOMPARE(f.workspace->sessionList()->sessions().size(), 1);
        QVERIFY(f.workspace->sessionList()->activeSession()->title.startsWith(QStringLiteral("新对话 ")));
        QVERIFY(f.workspace->timeline()->messages().isEmpty());
        QVERIFY(!f.workspace->timeline()->hasMoreMessages());
        QVERIFY(f.workspace->draft()->retainReferenceImages());
        QVERIFY(f.dialogs.errors.isEmpty());
    }

    // Checks three things a restart has to bring back: which session was open, the newest page of
    // its messages, and the choice about reference images.
    void restartRestoresTheLastActivatedSession()
    {
        WorkspaceFixture f(*m_service);
        f.start();
        auto &first = f.restart(); // a restart activates, and so remembers, the session
        const qint64 opened = first.sessionList()->activeSession()->id;
        for (int i = 0; i < 40; ++i) {
            // Each message gets its own second, padded to two digits: i = 7 gives 10:00:07.000 and
            // i = 39 gives 10:00:39.000. The times rise with the text, so the expected order does
            // not depend on how fast the loop saves.
            awaitFuture(f.store->saveMessage(
                ChatMessage({.text = QString::number(i),
                             .createdAt = *Timestamp::parse(
                                 QStringLiteral("2025-01-01T10:00:%1.000").arg(i, 2, 10, QLatin1Char('0')))}),
                opened));
        }
        awaitFuture(f.store->createSession()); // newer, never activated
        // True is the value a fresh database starts with, as the first test shows, so only a
        // stored "false" can prove that the setting is read back.
        awaitFuture(f.store->writeAppState("retain_reference_images_v1", "false"));

        auto &again = f.restart();
        QCOMPARE(again.sessionList()->activeSession()->id, opened);
        // A start loads the newest 36 messages. Of the texts 0 to 39 that leaves 4 to 39 in view,
        // and the four older ones are why hasMoreMessages() is still true.
        QCOMPARE(again.timeline()->messages().size(), 36);
        QCOMPARE(again.timeline()->messages().front().text(), QStringLiteral("4"));
        QCOMPARE(again.timeline()->messages().back().text(), QStringLiteral("39"));
        QVERIFY(again.timeline()->hasMoreMessages());
        QVERIFY(!again.draft()->retainReferenceImages());
    }

    // Reads a long session back page by page. With 100 messages and pages of 36, the start shows
    // 36, the next load adds 36, and the last adds the remaining 28.
    void pagingAHundredMessages()
    {
        WorkspaceFixture f(*m_service);
        f.start();
        const qint64 session = f.workspace->sessionList()->activeSession()->id;
        for (int i = 0; i < 100; ++i)
            awaitFuture(f.store->saveMessage(ChatMessage({.text = QString::number(i)}), session));
        auto &workspace = f.restart();
        QSignalSpy inserted(workspace.timeline(), &Timeline::olderMessagesInserted);
        // The first page comes from the restart and emits nothing the spy could see, so its size
        // is entered by hand. The cast is needed because size() returns a wider integer, which a
        // braced list of int does not accept.
        QList<int> pages{int(workspace.timeline()->messages().size())};
        while (workspace.timeline()->hasMoreMessages()) {
            workspace.timeline()->loadOlderMessages();
            // A page is read asynchronously, so hasMoreMessages() is asked again only after the
            // running load has ended. If a load never ended, QVERIFY would leave the test instead
            // of letting the loop spin for ever.
            QVERIFY(waitUntil([&] { return !workspace.timeline()->isLoadingOlderMessages(); }));
        }
        for (const auto &signal : inserted)
            pages << signal[0].toInt();
        QCOMPARE(workspace.timeline()->messages().size(), 100);
        QCOMPARE(pages, QList<int>({36, 36, 28}));
        QCOMPARE(workspace.timeline()->messages().size(), 100);
        QCOMPARE(workspace.timeline()->messages().front().text(), QStringLiteral("0"));
        QCOMPARE(workspace.timeline()->messages().back().text(), QStringLiteral("99"));
    }

    // Follows one prompt through all its states: stored user message with a pending placeholder,
    // completed answer with a URL, and finally the same answer holding stored bytes.
    void sendingATextPrompt()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        workspace.draft()->setText(QStringLiteral("  一只在月球上的猫  "));
        workspace.sending()->handleSend();
        workspace.sending()->handleSend(); // a second press while the message is being stored starts nothing
        // isSending() turns true only after the user message has been stored, so this wait also
        // makes sure that the messages checked next are already there.
        QVERIFY(waitUntil([&] { return workspace.lock()->isSending(); }));
        // The stored user message and the placeholder are shown; the composer is empty.
        QCOMPARE(workspace.timeline()->messages().size(), 2);
        // The prompt was typed with two spaces on each side. They are trimmed before storing, and
        // the same trimmed text becomes the title of the session that had no messages yet.
        QCOMPARE(workspace.timeline()->messages()[0].text(), QStringLiteral("一只在月球上的猫"));
        QCOMPARE(workspace.timeline()->messages()[1].deliveryState(), MessageDeliveryState::pending);
        QVERIFY(workspace.draft()->text().isEmpty());
        QCOMPARE(workspace.sessionList()->activeSession()->title, QStringLiteral("一只在月球上的猫"));

        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
        // Still two messages: the answer takes the place of the placeholder instead of being added
        // behind it, so index 1 stays valid from here to the end of the test.
        QCOMPARE(workspace.timeline()->messages().size(), 2);
        const ChatMessage bot = workspace.timeline()->messages()[1];
        QCOMPARE(bot.text(), QStringLiteral("已完成图片生成，共 1 张。"));
        QCOMPARE(bot.deliveryState(), MessageDeliveryState::completed);
        QVERIFY(bot.generatedImages().front().hasUrl());

        // In the background the URL image is fetched and the message rewritten with its bytes.
        QVERIFY(waitUntil(
            [&] { return workspace.timeline()->messages()[1].generatedImages().front().bytesInStore(); }));
        QVERIFY(!workspace.timeline()->messages()[1].generatedImages().front().hasUrl());
        QCOMPARE(QImage::fromData(
                     storedBytesOf(*f.store, workspace.timeline()->messages()[1].generatedImages().front()))
                     .size(),
                 QSize(1024, 1024));
        // The history is updated on its own path and may lag behind the timeline, so it gets its
        // own wait. It must have one entry for the image, now with stored bytes, not one for the
        // URL and another for the bytes.
        QVERIFY(waitUntil([&] {
            return workspace.historyList()->entries().size() == 1 &&
                   workspace.historyList()->entries().front().hasStoredBytes;
        }));
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        QCOMPARE(textsOf(stored), textsOf(workspace.timeline()->messages()));
        QVERIFY(stored[1].generatedImages().front().bytesInStore());
    }

    void referenceImagesAreSentAndKeptByChoice_data()
    {
        QTest::addColumn<bool>("retain");
        QTest::newRow("retained") << true;
        QTest::newRow("not retained") << false;
    }
    // The choice affects only what is kept with the message. In both rows the request goes to the
    // edits endpoint and the draft is emptied; the user message then keeps two local images or
    // none.
    void referenceImagesAreSentAndKeptByChoice()
    {
        QFETCH(bool, retain);
        WorkspaceFixture f(*m_service);
        f.start();
        // Written before the restart because the draft takes the setting over when the workspace
        // starts. The first f.start() is there to have an open store to write to.
        awaitFuture(f.store->writeAppState("retain_reference_images_v1", retain ? "true" : "false"));
        auto &workspace = f.restart();
        workspace.composer()->appendAttachments(
            {pngAttachment("a.png", Qt::red), pngAttachment("b.png", Qt::blue)});
        f.send(QString()); // reference images alone may be sent
        const auto request = m_service->lastRequest();
        QCOMPARE(QString::fromStdString(request["path"]), QStringLiteral("/v1/images/edits"));
        QCOMPARE(workspace.timeline()->messages()[0].text(), QString());
        QCOMPARE(workspace.timeline()->messages()[0].localImages().size(), retain ? 2 : 0);
        QCOMPARE(workspace.timeline()->messages()[1].text(), QStringLiteral("已完成参考图生成，共 1 张。"));
        QVERIFY(workspace.draft()->attachments().isEmpty());
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        // Read from the store as well, since a message could hide its images in the timeline and
        // still leave them in the database.
        QCOMPARE(stored[0].localImages().size(), retain ? 2 : 0);
    }

    // Each row gives a prompt, whether a reference image goes with it, and the refusal expected.
    // The two "undress" rows differ only in the reference image, which shows that this rule
    // applies to edits alone and has its own wording. The "grapes" row fixes that capitals make no
    // difference.
    void promptFilter_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("withReference");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("grapes") << "A bowl of GRAPES on a table" << false
                                << "当前提示词包含不适合生成的内容，请调整后再试。";
        QTest::newRow("chinese keyword")
            << "画一个分尸现场" << false << "当前提示词包含不适合生成的内容，请调整后再试。";
        QTest::newRow("undress without reference") << "undress the mannequin" << false << "";
        QTest::newRow("undress with reference")
            << "undress the mannequin" << true
            << "当前参考图编辑描述风险较高，请避免使用去衣、裸体化等要求。";
        QTest::newRow("harmless") << "海边日落" << true << "";
    }
    void promptFilter()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, withReference);
        QFETCH(QString, refusal);
        // The filter returns an optional: no value means the prompt may be sent. value_or() turns
        // that into an empty string, which is how the table writes "accepted".
        QCOMPARE(LocalPromptFilter::evaluateLocalSafety(withReference, prompt).value_or(QString()), refusal);
    }

    // A prompt stopped by the local filter must leave no trace except the notice: the text stays
    // in the composer, and neither the timeline nor the database gains a message.
    void refusedPromptStoresNothing()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        workspace.draft()->setText(QStringLiteral("grapes"));
        workspace.sending()->handleSend();
        // Compared without waiting, so the refusal has to be reported within handleSend() itself,
        // before anything asynchronous begins.
        QCOMPARE(f.dialogs.notices, QStringList{"当前提示词包含不适合生成的内容，请调整后再试。"});
        QCOMPARE(workspace.draft()->text(), QStringLiteral("grapes"));
        QVERIFY(workspace.timeline()->messages().isEmpty());
        // Lets any flow that might have started run out before the store is read; otherwise a
        // message written late would go unnoticed.
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id)).size(), 0);
        workspace.draft()->setText(QStringLiteral("   "));
        workspace.sending()->handleSend(); // blank and no images: nothing at all
        QVERIFY(!workspace.lock()->isSending());
        QCOMPARE(f.dialogs.notices.size(), 1);
    }

    // The limit applies to the text actually sent, not to what was typed. The 995 characters alone
    // would fit into 1000, but the size and quality requirements add 28, and 1023 is refused.
    void promptOverTheModelLimitStoresNothing()
    {
        WorkspaceFixture f(*m_service);
        // The settings are made before f.start(), so the workspace runs with this style and model
        // from the beginning.
        f.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        f.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("dall-e-2"));
        auto &workspace = f.start();
        workspace.composer()->updateSize(QStringLiteral("1024x1024"));
        // 995 characters typed; the requirements line makes 1023 of them.
        const QString prompt = QStringLiteral("a").repeated(995);
        workspace.draft()->setText(prompt);
        workspace.sending()->handleSend();
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(
            f.dialogs.errors,
            QStringList{"提示词过长：模型 dall-e-2 的提示词最多 1000 个字符，加上尺寸和质量要求后共 1023 "
                        "个字符。请缩短后再发送。"});
        QCOMPARE(workspace.draft()->text(), prompt);
        QVERIFY(workspace.timeline()->messages().isEmpty());
        QCOMPARE(awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id)).size(), 0);
        // Earlier tests send requests to the same process, so zero holds only because the request
        // log starts empty for this test. It proves that the limit is checked before anything goes
        // over the network.
        QCOMPARE(m_service->requests().size(), 0u);
    }

    void failedGenerationsBecomeStoredMessages_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty body") << "empty" << 0 << "生成失败：Exception: 无法解析 PackyAPI 响应。";
        QTest::newRow("json error") << "error-json" << 429
                                    << "生成失败：Exception: 图片生成请求失败：Scripted failure";
        QTest::newRow("no result") << "nothing" << 0
                                   << "生成失败：Exception: 接口已返回成功，但没有解析到图片结果。";
    }
    // A failed generation is part of the conversation: the error text becomes the bot's message
    // and is stored like an answer, and no error dialog appears. The prompt stays above it, so
    // both texts are compared in order.
    void failedGenerationsBecomeStoredMessages()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QString, text);
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        m_service->setBehaviour({{"mode", mode}, {"status", status}});
        f.send(QStringLiteral("a lighthouse"));
        QCOMPARE(textsOf(workspace.timeline()->messages()), QStringList({"a lighthouse", text}));
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        QCOMPARE(textsOf(stored), QStringList({"a lighthouse", text}));
        QVERIFY(f.dialogs.errors.isEmpty());
    }

    // The column "fetched" tells whether the image's bytes can arrive at all. A connection cut
    // after 40 and one closed before any answer must both leave the message with its URL.
    void urlImagesSurviveFailedFetches_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("whole image") << QJsonObject{} << true;
        QTest::newRow("body cut short") << QJsonObject{{"fault", "cut"}, {"cutAfter", 40}} << false;
        QTest::newRow("closed before answering") << QJsonObject{{"fault", "close"}} << false;
    }
    // A failed background fetch must not spoil the answer it belongs to. The message either
    // changes over to stored bytes or keeps exactly the URL it had.
    void urlImagesSurviveFailedFetches()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, fetched);
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        // The generation answers with a URL; its fetch meets the fault.
        fault.insert("faultOnFiles", true);
        m_service->setBehaviour(fault);
        const int before = m_service->lastRequest()["fileRequestCount"];
        f.send(QStringLiteral("a lighthouse"));
        const GeneratedImageAsset image = workspace.timeline()->messages()[1].generatedImages().front();
        QVERIFY(image.hasUrl());
        // Waits until the fetch has really reached the service. Without this, a fetch that had not
        // begun would look the same as one that had failed.
        QVERIFY(waitUntil([&] { return int(m_service->lastRequest()["fileRequestCount"]) > before; }));

        // The fault stays on: Qt sends a GET again when its connection closed before any answer, and that
        // second try must meet the fault too. A whole image is waited for; a faulty one can never arrive.
        if (fetched)
            QVERIFY(waitUntil([&] {
                return workspace.timeline()->messages()[1].generatedImages().front().bytesInStore();
            }));
        // A second generation, answered in Base64, is stored after the first one's images.
        QJsonObject second = fault;
        second.insert("mode", "b64");
        m_service->setBehaviour(second);
        f.send(QStringLiteral("a harbour"));
        // That a fetch failed cannot be waited for directly. Because images are stored in order,
        // the second answer's bytes being there means the first one's turn is over, and its
        // outcome can be checked. Index 3 is the second answer, after two prompts and the first
        // answer.
        QVERIFY(waitUntil(
            [&] { return workspace.timeline()->messages()[3].generatedImages().front().bytesInStore(); }));

        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        const GeneratedImageAsset kept = stored[1].generatedImages().front();
        // The two checks together say that an image has one form only: bytes without a URL, or a
        // URL without bytes. Both at once or neither would fail.
        QCOMPARE(kept.bytesInStore(), fetched);
        QCOMPARE(kept.hasUrl(), !fetched);
        if (fetched)
            QCOMPARE(QImage::fromData(storedBytesOf(*f.store, kept)).size(), QSize(1024, 1024));
        else
            QCOMPARE(kept.imageUrl(), image.imageUrl());
        QCOMPARE(workspace.timeline()->messages()[1].generatedImages().front().bytesInStore(), fetched);
    }

    // Four users want the same image: the tile, the preview, the background save and the later
    // quote. They must share one download, so the service's file counter may rise by one only.
    void aUrlImageIsFetchedOnceForItsTilePreviewAndStore()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const int before = fileRequests(*m_service);
        // Every URL tile the timeline offers is asked for at once, at tile and at preview size, as the views
        // do, while the answer is saved in the background.
        QStringList asked;
        QList<QFuture<QImage>> shown;
        const auto showTiles = [&] {
            // Runs again on each model change, and sources already asked for are skipped, so a row
            // that merely changes state does not add requests. Sources with another prefix, such
            // as those of images already stored, are left out.
            for (const QString &source : tileSources(workspace)) {
                if (!source.startsWith(QLatin1String("image://velora/url/")) || asked.contains(source))
                    continue;
                asked << source;
                // Each source adds two futures in a fixed order: even positions hold the tile
                // size, odd ones the preview, for which an empty QSize means no scaling.
                shown << f.images.decode(providerKey(source), QSize(520, 440))
                      << f.images.decode(providerKey(source), QSize());
            }
        };
        MessageListModel *model = workspace.timeline()->model();
        // All three signals are needed, because a URL may reach the model with a new row, with a
        // change to the placeholder's row, or with a full reset.
        connect(model, &QAbstractItemModel::rowsInserted, this, showTiles);
        connect(model, &QAbstractItemModel::dataChanged, this, showTiles);
        connect(model, &QAbstractItemModel::modelReset, this, showTiles);

        f.send(QStringLiteral("a lighthouse"));
        QVERIFY(waitUntil(
            [&] { return workspace.timeline()->messages()[1].generatedImages().front().bytesInStore(); }));
        QCOMPARE(asked.size(), 1);
        // The decodes may still be running after the bytes are in the store, so each future must
        // be finished before result() is read; result() would otherwise block the thread that runs
        // the event loop.
        QVERIFY(waitUntil([&] {
            return std::all_of(shown.begin(), shown.end(),
                               [](const auto &image) { return image.isFinished(); });
        }));
        // The image is scaled to cover the box, not to fit into it. For a 1024 by 1024 picture and
        // a box of 520 by 440, the larger side decides, which gives 520 by 520.
        QCOMPARE(shown[0].result().size(), QSize(520, 520));
        QCOMPARE(shown[1].result().size(), QSize(1024, 1024));
        // Quoting it and showing it from its stored bytes ask for nothing more.
        workspace.composer()->quoteGeneratedImage(
            workspace.timeline()->messages()[1].generatedImages().front());
        QVERIFY(waitUntil([&] { return workspace.draft()->attachments().size() == 1; }));
        QCOMPARE(fileRequests(*m_service) - before, 1);
    }

    // Rows with images that are broken, embedded in the answer, or mixed with an address that is
    // not allowed. An unusable image fails the whole answer only if no usable one is left;
    // otherwise it is left out and mentioned in the text.
    void answersWithUnusableImages_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mimeType"); // of the one image kept as bytes; empty: no image
        const QString unreadable =
            QStringLiteral("生成失败：Exception: 接口返回的图片无法读取（不是图片数据，或地址不受支持）。");
        const QString png = QString::fromLatin1(solidPng(QSize(8, 8), Qt::green).toBase64());
        // The Base64 itself is valid and decodes without error, so the refusal has to come from
        // looking at the decoded bytes.
        QTest::newRow("Base64 of text")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"b64_json", "aGVsbG8gd29ybGQ="}}}}} << unreadable
            << "";
        // A data URL carries its own bytes. It must therefore be kept as bytes straight away, with
        // no URL left that would be fetched later.
        QTest::newRow("data URL of a PNG")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"url", "data:image/png;base64," + png}}}}}
            << "已完成图片生成，共 1 张。"
            << "image/png";
        // The count in the text covers only the image that was kept, hence 1 of the 2 received.
        // The refused address is named so that the user can see what was left out.
        QTest::newRow("a PNG and a local file")
            << QJsonObject{{"data", QJsonArray{QJsonObject{{"b64_json", png}},
                                               QJsonObject{{"url", "file:///etc/passwd"}}}}}
            << "已完成图片生成，共 1 张。\n\n有 1 张图片无法读取（不是图片数据，或地址不受支持），已略过。"
               "不受支持的地址：file:///etc/passwd。"
            << "image/png";
    }
    void answersWithUnusableImages()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, mimeType);
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        m_service->setBehaviour({{"answer", answer}});
        f.send(QStringLiteral("a lighthouse"));
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        QCOMPARE(stored.size(), 2);
        // The same checks run on the message in the timeline and on its stored copy, so the two
        // cannot drift apart.
        for (const ChatMessage &bot : {workspace.timeline()->messages()[1], stored[1]}) {
            // QTEST takes the expected value from the column by its name, which is why "text" is
            // not fetched above like the others.
            QTEST(bot.text(), "text");
            QCOMPARE(bot.generatedImages().size(), mimeType.isEmpty() ? 0 : 1);
            if (mimeType.isEmpty())
                continue;
            const GeneratedImageAsset image = bot.generatedImages().front();
            QVERIFY(!image.hasUrl());
            QCOMPARE(image.mimeType(), mimeType);
            QVERIFY(image.fileName().endsWith(QLatin1String(".png")));
            // The size of 8 by 8 shows that the stored bytes are the picture from the answer and
            // can be decoded, not just that some bytes were stored.
            QCOMPARE(QImage::fromData(storedBytesOf(*f.store, image)).size(), QSize(8, 8));
        }
    }

    void localAddressesAreNeverOpened_data()
    {
        QTest::addColumn<QString>("address"); // "{file}" stands for a private picture of the user
        QTest::newRow("file URL") << "file://{file}";
        QTest::newRow("bare path") << "{file}";
        QTest::newRow("resource") << "qrc:/qt/qml/Velora/App/qml/StudioShell.qml";
    }
    // Tries an address that points to the user's own machine in two ways: coming in with a new
    // answer, and already lying in the database. Tile, history card, fetch and quoting each have
    // to turn it away on their own.
    void localAddressesAreNeverOpened()
    {
        QFETCH(QString, address);
        WorkspaceFixture f(*m_service);
        const QString privatePicture = f.dir.filePath(QStringLiteral("private.png"));
        QFile file(privatePicture);
        // The file exists and holds a readable picture. A refusal can therefore come only from the
        // kind of address, never from a missing or broken file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(solidPng(QSize(16, 16), Qt::magenta));
        file.close();
        // The path is known only once the fixture has its directory, so the table holds a
        // placeholder. The resource row has none and stays as it is.
        address.replace(QStringLiteral("{file}"), privatePicture);

        // An answer naming it is refused, not shown.
        auto &workspace = f.start();
        m_service->setBehaviour(
            {{"answer", QJsonObject{{"data", QJsonArray{QJsonObject{{"url", address}}}}}}});
        f.send(QStringLiteral("show me"));
        QCOMPARE(
            workspace.timeline()->messages()[1].text(),
            QStringLiteral("生成失败：Exception: 接口返回的图片无法读取（不是图片数据，或地址不受支持）。"
                           "不受支持的地址：%1。")
                .arg(address));
        QVERIFY(workspace.timeline()->messages()[1].generatedImages().isEmpty());

        // An answer stored with it by an earlier release: its tile and history card get nothing to open, and
        // quoting it reads nothing.
        const GeneratedImageAsset stored = GeneratedImageAsset::fromUrl(address, "private.png", "image/png");
        // Saved straight into the store, past the check that refuses such an address in an answer.
        // Only so can a message with this URL exist at all.
        awaitFuture(f.store->saveMessage(
            ChatMessage({.text = QStringLiteral("old"), .role = Role::bot, .generatedImages = {stored}}),
            workspace.sessionList()->activeSession()->id));
        auto &restarted = f.restart();
        // Exactly one tile with an empty source: it comes from the message saved by hand. The
        // refused answer has no image and so adds no entry.
        QCOMPARE(tileSources(restarted), QStringList{QString()});
        QCOMPARE(restarted.historyList()->entries().size(), 1);
        QCOMPARE(HistoryCardModel::imageSource(restarted.historyList()->entries().front()), QString());
        QCOMPARE(awaitFuture(f.images.fetchRemote(address)), QByteArray());
        restarted.composer()->quoteGeneratedImage(stored);
        QVERIFY(waitUntil([&] {
            return f.dialogs.notices.contains(QStringLiteral("暂时无法引用这张图片，请稍后重试。"));
        }));
        QVERIFY(restarted.draft()->attachments().isEmpty());
    }

    void hostileAnswersAreStoredAsOneBoundedMessage_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("text");
        const QString tooDeep =
            QStringLiteral("生成失败：Exception: 接口返回的 JSON 嵌套超过 256 层，无法解析。");
        // Of the key only the beginning and the last four characters remain visible, enough for a
        // user to recognise which key was meant. The rest must appear neither in the message nor
        // on disk.
        QTest::newRow("key echoed back") << QJsonObject{{"mode", "echo-key"}, {"status", 401}}
                                         << "生成失败：Exception: 图片生成请求失败：bad key Bearer sk-…9c1e";
        // Two depths far beyond the limit of 256 must give the same message. The second is 40
        // times deeper, so a parser that followed the nesting by recursion would be much more
        // likely to run out of stack.
        QTest::newRow("5,000 nested arrays")
            << QJsonObject{{"mode", "nested"}, {"size", 5000}, {"status", 200}} << tooDeep;
        QTest::newRow("200,000 nested arrays")
            << QJsonObject{{"mode", "nested"}, {"size", 200000}, {"status", 200}} << tooDeep;
        // The error text is cut to 300 characters before the ellipsis. Its fixed beginning, up to
        // and including the colon, takes 9 of them, which leaves 291 of the 50 million x; the
        // "Exception" part in front is not counted.
        QTest::newRow("50 MB error text")
            << QJsonObject{{"mode", "huge-error"}, {"size", 50'000'000}}
            << QStringLiteral("生成失败：Exception: 图片生成请求失败：") + QString(300 - 9, u'x') + u'…';
    }
    void hostileAnswersAreStoredAsOneBoundedMessage()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QString, text);
        const QString key = QStringLiteral("sk-test-0123456789abcdef9c1e");
        WorkspaceFixture f(*m_service);
        f.settings.set(QStringLiteral("OPENAI_API_KEY"), key);
        auto &workspace = f.start();
        m_service->setBehaviour(behaviour);
        f.send(QStringLiteral("a lighthouse"), 180000);
        QCOMPARE(textsOf(workspace.timeline()->messages()), QStringList({"a lighthouse", text}));
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        QCOMPARE(textsOf(stored), QStringList({"a lighthouse", text}));

        // The workspace goes first because it works on the store; then the store itself goes,
        // which closes the database. After that the files can be read without anything still being
        // written.
        f.workspace.reset();
        f.store.reset(); // the database file as it rests on disk
        // Looks through each file listed in the directory, not just the database, so that a key
        // left in a side file is found too. The raw bytes are searched, which also covers places
        // that no query would return.
        for (const QString &name : QDir(f.dir.path()).entryList(QDir::Files)) {
            QFile file(f.dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(key.toUtf8()), qPrintable(name));
        }
    }

    // Until the user message is stored, the composer is the only place that holds the prompt. If
    // storing fails, the text and the attachment must both still be there, and the lock must be
    // free for another try.
    void storingTheUserMessageFailsKeepsTheComposer()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        workspace.composer()->appendAttachments({pngAttachment("a.png", Qt::red)});
        // Dropped only after the start, since the start needs the table. The store then fails at
        // its next insert, with SQLite's general error code 1 in the dialog text.
        execSqlOn(f.databasePath, "DROP TABLE messages");
        workspace.draft()->setText(QStringLiteral("keep me"));
        workspace.sending()->handleSend();
        QVERIFY(waitUntil([&] { return !f.dialogs.errors.isEmpty(); }));
        QVERIFY2(f.dialogs.errors[0].startsWith(QStringLiteral("保存用户消息失败：本地数据操作失败。")) &&
                     f.dialogs.errors[0].contains(QStringLiteral("（SQLite 1：no such table: messages）")),
                 qPrintable(f.dialogs.errors[0]));
        QCOMPARE(workspace.draft()->text(), QStringLiteral("keep me"));
        QCOMPARE(workspace.draft()->attachments().size(), 1);
        QVERIFY(!workspace.lock()->isSending());
    }

    void sessionActionsGoOnWhileGenerating()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const qint64 session = workspace.sessionList()->activeSession()->id;
        // The delay keeps the generation running while the steps below are carried out. They have
        // to be done within these 1.5 seconds, as isSending() is checked again after them.
        m_service->setBehaviour({{"delayMs", 1500}});
        workspace.draft()->setText(QStringLiteral("slow"));
        workspace.sending()->handleSend();
        QVERIFY(waitUntil([&] { return workspace.lock()->isSending(); }));

        // A generation belongs to its session: the others can be made, opened and renamed meanwhile.
        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil([&] { return workspace.sessionList()->sessions().size() == 2; }));
        workspace.sessionActions()->openSession(session);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == session; }));
        f.dialogs.titleAnswers.enqueue(QStringLiteral("慢的那个"));
        workspace.sessionActions()->renameSession(session);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->title == "慢的那个"; }));
        // Clearing it, or all local data, asks first and says that its generation would stop.
        workspace.sessionActions()->clearMessages();
        workspace.privacy()->clearAllLocalData();
        // Both questions are waited for together; the fixture records them in the order of the
        // calls. No answer was queued, so the dialogs decline.
        QVERIFY(waitUntil([&] { return f.dialogs.questions.size() == 2; }));
        QVERIFY(f.dialogs.questions[0].endsWith(QStringLiteral("该会话有 1 个生成任务，继续将停止它们。")));
        QVERIFY(f.dialogs.questions[1].endsWith(QStringLiteral("还有 1 个生成任务，继续将停止它们。")));
        QVERIFY(workspace.lock()->isSending()); // both declined: it goes on
        // The rename is the only thing reported. A declined question ends its flow without a
        // notice.
        QCOMPARE(f.dialogs.notices, QStringList{QStringLiteral("会话已重命名。")});

        QSignalSpy exit(&workspace, &ChatWorkspace::exitApproved);
        // Choosing to keep generating cancels this exit for good: even after the generation has
        // ended, exitApproved must not be emitted late.
        f.dialogs.exitAnswer = WorkspaceDialogs::ExitChoice::keepGenerating;
        workspace.requestExit();
        QVERIFY(waitUntil([&] { return f.dialogs.exitQuestions == 1; }));
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
        QCOMPARE(exit.size(), 0);
        QCOMPARE(workspace.timeline()->messages().size(), 2); // the generation completed normally
        QCOMPARE(textsOf(awaitFuture(f.store->loadMessages(session))),
                 QStringList({"slow", "已完成图片生成，共 1 张。"}));
        QCOMPARE(awaitFuture(f.store->loadSessions()).size(), 2);

        workspace.requestExit(); // nothing running: leaves at once
        // Checked without waiting: with nothing running, requestExit() approves within the call
        // and asks no second question.
        QCOMPARE(exit.size(), 1);
        QCOMPARE(f.dialogs.exitQuestions, 1);
    }

    // Covers the short time between pressing send and the store's answer. Switching then would
    // separate the message from the session it was written in, so it is refused, unlike during the
    // generation that follows.
    void sessionStaysWhileTheUserMessageIsStored()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const qint64 first = workspace.sessionList()->activeSession()->id;
        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id != first; }));
        const qint64 second = workspace.sessionList()->activeSession()->id;

        workspace.draft()->setText(QStringLiteral("stays here"));
        workspace.sending()->handleSend();
        workspace.sessionActions()->openSession(first); // the store has not answered yet
        QCOMPARE(f.dialogs.notices, QStringList{"当前正在生成图片，请稍后再切换会话。"});
        // Both conditions are needed. isSending() is still false before the message is stored, so
        // waiting for that alone would end at once; two messages alone are reached while the
        // answer is still pending.
        QVERIFY(waitUntil(
            [&] { return workspace.timeline()->messages().size() == 2 && !workspace.lock()->isSending(); }));
        QCOMPARE(workspace.sessionList()->activeSession()->id, second);
        QCOMPARE(awaitFuture(f.store->loadMessages(second)).size(), 2);
    }

    // The views listen to the store, not to the flows. Whatever is written, changed or cleared
    // directly in the store must show up in the timeline, the session list and the history without
    // a reload.
    void listsFollowTheStore()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const qint64 open = workspace.sessionList()->activeSession()->id;
        // Writes no flow made: the open session's timeline, the session list and the history show them.
        const ChatMessage picture = awaitFuture(f.store->saveMessage(
            ChatMessage({.text = QStringLiteral("窗外的雨"),
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(solidPng(QSize(8, 8), Qt::blue),
                                                                            "rain.png", "image/png")}}),
            open));
        QVERIFY(waitUntil([&] { return workspace.historyList()->entries().size() == 1; }));
        QCOMPARE(workspace.timeline()->messages().size(), 1);
        QCOMPARE(workspace.timeline()->messages()[0].id(), picture.id());
        QCOMPARE(workspace.sessionList()->activeSession()->messageCount, 1);

        // A message of another session stays out of the timeline; the list shows both sessions.
        const ChatSessionInfo other = awaitFuture(f.store->createSession());
        awaitFuture(f.store->saveMessage(ChatMessage({.text = QStringLiteral("别处")}), other.id));
        // Waits until the list has counted the message. Only then does an unchanged timeline mean
        // something: the news of the write has arrived and was not taken for the open session.
        QVERIFY(waitUntil([&] {
            const auto listed = workspace.sessionList()->byId(other.id);
            return listed && listed->messageCount == 1;
        }));
        QCOMPARE(workspace.timeline()->messages().size(), 1);

        // Rewritten in place, then cleared: the timeline follows, the open session keeps its place.
        const auto updated =
            awaitFuture(f.store->updateMessage(picture.withGeneratedImages({GeneratedImageAsset::fromBytes(
                                                   solidPng(QSize(8, 8), Qt::red), "r.png", "image/png")}),
                                               *picture.id()));
        QVERIFY(updated);
        QVERIFY(waitUntil([&] {
            return workspace.timeline()->messages()[0].generatedImages()[0].fileName() ==
                   QStringLiteral("r.png");
        }));
        awaitFuture(f.store->clearSessionMessages(open));
        QVERIFY(waitUntil([&] {
            return workspace.timeline()->messages().isEmpty() && workspace.historyList()->entries().isEmpty();
        }));
        QCOMPARE(workspace.sessionList()->activeSession()->id, open);
        QCOMPARE(workspace.sessionList()->activeSession()->messageCount, 0);
    }

    // Walks two sessions through create, rename, open, delete and clear in one run. The steps
    // build on each other: the first session holds a prompt and its answer, the second stays empty
    // until it is deleted.
    void sessionActions()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const ChatSessionInfo first = *workspace.sessionList()->activeSession();
        f.send(QStringLiteral("first prompt"));

        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id != first.id; }));
        const ChatSessionInfo second = *workspace.sessionList()->activeSession();
        QVERIFY(workspace.timeline()->messages().isEmpty());
        QCOMPARE(workspace.sessionList()->sessions().size(), 2);

        // Rename: cancel, same title and blank change nothing; a new title is stored and reported.
        for (const std::optional<QString> &answer :
             {std::optional<QString>(), std::optional<QString>(second.title),
              std::optional<QString>("   ")}) {
            f.dialogs.titleAnswers.enqueue(answer);
            workspace.sessionActions()->renameSession(second.id);
            QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        }
        QVERIFY(f.dialogs.notices.isEmpty());
        // The dialog takes at most 40 characters, whatever the view lets through.
        const QString longTitle = QString(50, u'长');
        f.dialogs.titleAnswers.enqueue(longTitle);
        workspace.sessionActions()->renameSession(second.id);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        // Of 50 characters the first 40 are kept. The limit is applied after the dialog returns,
        // so an over-long title is shortened rather than refused.
        QCOMPARE(workspace.sessionList()->activeSession()->title, longTitle.left(40));
        f.dialogs.titleAnswers.enqueue(QStringLiteral("  海报  "));
        workspace.sessionActions()->renameSession(second.id);
        // The list follows the store before the flow goes on to report.
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(workspace.sessionList()->activeSession()->title, QStringLiteral("海报"));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("会话已重命名。"));

        workspace.sessionActions()->openSession(first.id);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == first.id; }));
        QCOMPARE(workspace.timeline()->messages().size(), 2);

        // Deleting a session that is not active keeps the timeline.
        f.dialogs.confirmAnswers.enqueue(false);
        workspace.sessionActions()->deleteSession(second.id);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(workspace.sessionList()->sessions().size(), 2);
        QCOMPARE(awaitFuture(f.store->loadSessions()).size(), 2);
        f.dialogs.confirmAnswers.enqueue(true);
        workspace.sessionActions()->deleteSession(second.id);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        // Title and text of the question are recorded with a bar between them. The session is
        // named by its new, trimmed title, which shows that the question uses the current name and
        // not the one it was created with.
        QCOMPARE(f.dialogs.questions.last(),
                 QStringLiteral("删除会话|将永久删除“海报”及其消息和生图历史，确定继续吗？"));
        QCOMPARE(f.dialogs.consequences.last(), WorkspaceDialogs::Consequence::destroys);
        QCOMPARE(workspace.timeline()->messages().size(), 2);
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("会话已删除。"));

        // Clearing empties the timeline and the session's images in the history.
        QCOMPARE(workspace.historyList()->entries().size(), 1);
        f.dialogs.confirmAnswers.enqueue(true);
        workspace.sessionActions()->clearMessages();
        QVERIFY(waitUntil([&] { return workspace.timeline()->messages().isEmpty(); }));
        QCOMPARE(workspace.sessionList()->activeSession()->messageCount, 0);
        QVERIFY(workspace.historyList()->entries().isEmpty());
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("当前会话已清空。"));
        QCOMPARE(f.dialogs.consequences.last(), WorkspaceDialogs::Consequence::destroys);

        // Deleting the only session leaves one new, empty, active session.
        f.dialogs.confirmAnswers.enqueue(true);
        workspace.sessionActions()->deleteSession(first.id);
        // The active session is tested before its id is read, because there may be none for a
        // moment between deleting the old session and opening the new one.
        QVERIFY(waitUntil([&] {
            return workspace.sessionList()->activeSession() &&
                   workspace.sessionList()->activeSession()->id != first.id;
        }));
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        QVERIFY(workspace.sessionList()->activeSession()->title.startsWith(QStringLiteral("新对话 ")));
        QVERIFY(workspace.timeline()->messages().isEmpty());
    }

    // With a store that was never opened, each action must end in a dialog that names the action
    // first and then the cause. The session id 1 need not exist, since the store refuses before
    // looking for it.
    void storeFailuresCarryTheActionPrefix()
    {
        WorkspaceFixture f(*m_service);
        f.workspace =
            std::make_unique<ChatWorkspace>(f.services(), f.dialogs); // never started: store not open
        f.workspace->sessionActions()->createSession();
        f.workspace->sessionActions()->openSession(1);
        QVERIFY(waitUntil([&] { return f.dialogs.errors.size() == 2; }));
        QCOMPARE(f.dialogs.errors,
                 QStringList({"新建会话失败：数据库尚未初始化。", "切换会话失败：数据库尚未初始化。"}));
    }

    void damagedDatabaseReportsAtStart()
    {
        WorkspaceFixture f(*m_service);
        QFile file(f.databasePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes 2200 bytes that do not begin with SQLite's file header. The content matters:
        // SQLite would take an empty file for a new database and open it without complaint.
        file.write(QByteArray("not a database at all ").repeated(100));
        file.close();
        auto &workspace = f.start();
        QCOMPARE(f.dialogs.errors.size(), 1);
        // Code 26 is SQLite's "not a database". The start still returns a workspace, but one
        // without an active session, and reports the damage only once.
        QVERIFY2(f.dialogs.errors[0].startsWith(QStringLiteral("本地数据初始化失败：本地数据文件已损坏")) &&
                     f.dialogs.errors[0].contains(QStringLiteral("（SQLite 26：")),
                 qPrintable(f.dialogs.errors[0]));
        QVERIFY(!workspace.sessionList()->activeSession());
    }

    void switchingSessionsDropsAPageReadForTheOldOne()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const qint64 first = workspace.sessionList()->activeSession()->id;
        // Forty messages are four more than the 36 shown at a start, so this session has an older
        // page that can be read.
        for (int i = 0; i < 40; ++i)
            awaitFuture(f.store->saveMessage(ChatMessage({.text = QString::number(i)}), first));
        const ChatSessionInfo other = awaitFuture(f.store->createSession());
        f.restart();
        // Neither call is waited for, so the page may still be on its way when the session
        // changes. Its messages belong to the old session and must be dropped when they arrive,
        // not put into the other one's empty timeline.
        f.workspace->timeline()->loadOlderMessages();
        f.workspace->sessionActions()->openSession(other.id);
        QVERIFY(waitUntil([&] { return !f.workspace->hasRunningFlows(); }));
        QCOMPARE(f.workspace->sessionList()->activeSession()->id, other.id);
        QVERIFY(f.workspace->timeline()->messages().isEmpty());
    }

    // The attachments belong to the composer, not to a session. They survive a switch, are stored
    // with the message in the session it is sent from, and leave the draft once sent.
    void switchingSessionsKeepsThePendingReferences()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const ChatSessionInfo other = awaitFuture(f.store->createSession());
        workspace.composer()->appendAttachments({pngAttachment("a.png", Qt::red)});
        workspace.sessionActions()->openSession(other.id);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == other.id; }));
        QCOMPARE(workspace.draft()->attachments().size(), 1);
        // Sent from the session switched to, the reference goes with the prompt there.
        workspace.draft()->setText(QStringLiteral("换个角度"));
        workspace.sending()->handleSend();
        // The flow may go on in the background after the answer is shown, so both conditions are
        // waited for before the store is read.
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows() && !workspace.lock()->isSending(); }));
        const QList<ChatMessage> stored = awaitFuture(f.store->loadMessages(other.id));
        QVERIFY(!stored.isEmpty());
        // The front message is the user's. It keeps its image because a fresh database starts with
        // reference images being retained.
        QCOMPARE(stored.front().localImages().size(), 1);
        QVERIFY(workspace.draft()->attachments().isEmpty());
    }
};

// Runs the tests under a QCoreApplication: there is an event loop for the waits, but no display is
// needed. QImage works without one, whereas a test using QPixmap or widgets would need another
// main macro.
QTEST_GUILESS_MAIN(TestWorkspaceFlows)
#include "tst_workspace_flows.moc"
