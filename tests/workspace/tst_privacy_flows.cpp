#include "WorkspaceFixture.h"

#include "ImageFixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>

#include <sqlite3.h>

namespace {

// Makes a small one-coloured PNG under a given file name, so that a test can recognise the upload
// by its name.
ChatImageAttachment pngAttachment(const QString &name, QColor colour)
{
    return ChatImageAttachment(solidPng(QSize(24, 24), colour), name, QStringLiteral("image/png"));
}

// Reads a setting straight from the store, past the workspace, so a test can tell a stored value
// from one merely shown. A key without a value gives an empty optional, which is how the clearing
// test sees that the acknowledgement is gone.
std::optional<QString> storedState(WorkspaceFixture &f, const char *key)
{
    return awaitFuture(f.store->readAppState(QString::fromLatin1(key)));
}

// Lists the files a multipart request carried, in the order of its parts. A request with a text
// field and cat.png gives just "cat.png".
QStringList uploadedFileNames(const nlohmann::ordered_json &request)
{
    QStringList names;
    for (const auto &part : request["parts"]) {
        // Plain form fields have no file name. The key must be tested first, because indexing a
        // const JSON object with a missing key is undefined.
        if (part.contains("filename"))
            names << QString::fromStdString(part["filename"]);
    }
    return names;
}

/// The files under `folder` (recursively) that hold `needle`.
QStringList filesHolding(const QString &folder, const QByteArray &needle)
{
    // Matches raw bytes, so text must be passed in the encoding it has on disk: UTF-8 for prompts,
    // Base64 for pictures.
    QStringList found;
    // Hidden files and subfolders are included so that a copy left in a side file would be found
    // as well as one in the database.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // The whole file is read at once, so a match cannot be missed by falling across two
        // blocks. A file that does not open is left out of the result.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << file.fileName();
    }
    return found;
}

} // namespace

// Shares one image service process among all tests, while settings, database and dialogs belong to
// the fixture of each test.
class TestPrivacyFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // Qt Test calls this once before the first test, so the service is started a single time.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    // Follows the count of notices over three starts: 1 after the first, 2 after a restart without
    // an answer, and still 2 once the acknowledgement is stored.
    void noticeUntilAcknowledged()
    {
        WorkspaceFixture f(*m_service);
        f.start();
        QVERIFY(waitUntil([&] { return f.dialogs.privacyNotices == 1; }));
        f.restart(); // not acknowledged: shown again
        QVERIFY(waitUntil([&] { return f.dialogs.privacyNotices == 2; }));

        // The acknowledgement is awaited, so the value is in the store before the restart reads
        // it.
        QVERIFY(awaitTask(f.workspace->privacy()->acknowledgeNotice()));
        QCOMPARE(storedState(f, "privacy_acknowledged_v1"), std::optional<QString>("true"));
        f.restart();
        // Waiting for the start's flows to end gives a further notice its chance to appear.
        // Without it the count of 2 would hold simply because it was read too early.
        QVERIFY(waitUntil([&] { return !f.workspace->hasRunningFlows(); }));
        QCOMPARE(f.dialogs.privacyNotices, 2);
    }

    void updateOfferWaitsForTheNotice()
    {
        // A first start: the notice is up when the update check finds a newer version.
        WorkspaceFixture f(*m_service);
        // Must be set before start(), which brings the notice up. The notice then stays open until
        // the timer below fires.
        f.dialogs.holdPrivacyNotice = true;
        f.dialogs.privacyNoticeAnswer.setSingleShot(true);
        f.start();
        QVERIFY(waitUntil([&] { return f.dialogs.privacyNotices == 1; }));
        UpdateFlow *updates = f.workspace->updates();
        VersionInfo offer;
        offer.version = QStringLiteral("9.9.9");
        offer.downloadUrl = QStringLiteral("https://example.com/velora/download");
        // The offer is made by hand while the notice is open, so the test does not depend on a
        // real update check.
        updates->showUpdateDialog(offer);
        QVERIFY(!updates->offerVisible()); // nothing over the notice

        // A timer of 0 fires when the event loop next runs, so the answer arrives inside the wait
        // below and not during this call.
        f.dialogs.privacyNoticeAnswer.start(0); // the user answers the notice
        QVERIFY(waitUntil([&] { return updates->offerVisible(); }));
    }

    void failedWritesChangeNothing()
    {
        // A store that was never opened fails every write.
        WorkspaceFixture f(*m_service);
        // The workspace under test is built by hand because the fixture's own store would be
        // opened by start(). The store is declared first and so outlives the workspace that uses
        // it.
        LocalStorageService unopened(f.databasePath);
        ChatWorkspace workspace({unopened, f.settings, f.images, f.desktop}, f.dialogs);
        // "我知道了" says why it failed and does not let the notice close.
        QSignalSpy confirmed(workspace.privacy(), &PrivacyController::noticeConfirmed);
        workspace.privacy()->confirmNotice();
        // Both conditions are needed: the error shows that the write failed, and the end of the
        // flows shows that no late confirmation can follow.
        QVERIFY(waitUntil([&] { return f.dialogs.errors.size() == 1 && !workspace.hasRunningFlows(); }));
        QVERIFY(confirmed.isEmpty());
        // The spies are connected before the calls they watch, as a spy records nothing that was
        // emitted earlier.
        QSignalSpy switched(workspace.draft(), &Draft::retainReferenceImagesChanged);
        workspace.privacy()->setRetainReferenceImages(false);
        QSignalSpy chosen(workspace.queue(), &GenerationQueue::concurrencyChanged);
        workspace.privacy()->setGenerationConcurrency(2);
        // One error from the notice plus one from each of the two settings makes three. Their
        // order in the list is the order of the calls, which the index checks below rely on.
        QVERIFY(waitUntil([&] { return f.dialogs.errors.size() == 3; }));
        QCOMPARE(workspace.queue()->concurrency(), 1);
        QCOMPARE(chosen.size(), 1); // the choice is told to show its old value again
        QVERIFY(f.dialogs.errors[2].startsWith(QStringLiteral("保存同时生成数量失败：")));
        QVERIFY(workspace.draft()->retainReferenceImages());
        QCOMPARE(switched.size(), 1); // the switch is told to show its old value again
        QVERIFY(f.dialogs.errors[0].startsWith(QStringLiteral("保存隐私确认失败：")));
        QVERIFY(f.dialogs.errors[1].startsWith(QStringLiteral("保存参考图设置失败：")));
        // The end of the message is the store's own reason, so this checks that the cause reaches
        // the user along with the name of the action.
        QVERIFY(f.dialogs.errors[1].endsWith(QStringLiteral("数据库尚未初始化。")));
    }

    // Turning the setting off affects storage alone: the picture still goes out with the request,
    // but neither the timeline nor the store keeps it on the message.
    void switchOffStoresMessagesWithoutImagesButSendsThem()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        QSignalSpy switched(workspace.draft(), &Draft::retainReferenceImagesChanged);
        workspace.privacy()->setRetainReferenceImages(false);
        QVERIFY(workspace.draft()->retainReferenceImages()); // moves only once the value is stored
        QVERIFY(waitUntil([&] { return !workspace.draft()->retainReferenceImages(); }));
        QCOMPARE(switched.size(), 1);
        QCOMPARE(storedState(f, "retain_reference_images_v1"), std::optional<QString>("false"));

        workspace.composer()->appendAttachments({pngAttachment("cat.png", Qt::red)});
        f.send(QStringLiteral("把背景换成海边"));
        // The upload is checked first. If the picture had never been sent, the empty lists below
        // would prove nothing about the setting.
        QCOMPARE(uploadedFileNames(m_service->lastRequest()), QStringList{"cat.png"});
        QVERIFY(workspace.timeline()->messages()[0].localImages().isEmpty());
        // Read back from the store because the timeline could hide an image that was still
        // written. Message 0 is the user's own, and its text must survive without the picture.
        const auto stored = awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id));
        QCOMPARE(stored[0].text(), QStringLiteral("把背景换成海边"));
        QVERIFY(stored[0].localImages().isEmpty());

        // The new workspace has only the stored "false" to go by, since the setting is on by
        // default.
        auto &again = f.restart();
        QVERIFY(!again.draft()->retainReferenceImages());
    }

    void switchOffAndOnAgain()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        workspace.privacy()->setRetainReferenceImages(false);
        // The draft starts out as true, so the switch has to be seen at false first. Otherwise the
        // later wait for true would be met at once.
        QVERIFY(waitUntil([&] { return !workspace.draft()->retainReferenceImages(); }));
        QCOMPARE(storedState(f, "retain_reference_images_v1"), std::optional<QString>("false"));
        workspace.privacy()->setRetainReferenceImages(true);
        QVERIFY(waitUntil([&] { return workspace.draft()->retainReferenceImages(); }));
        QCOMPARE(storedState(f, "retain_reference_images_v1"), std::optional<QString>("true"));
    }

    void theNumberOfGenerationsAtOnceIsKeptWithTheOtherSettings()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        QCOMPARE(workspace.queue()->concurrency(), 1); // by default one at a time
        workspace.privacy()->setGenerationConcurrency(3);
        QCOMPARE(workspace.queue()->concurrency(), 1); // moves only once the value is stored
        QVERIFY(waitUntil([&] { return workspace.queue()->concurrency() == 3; }));
        QCOMPARE(storedState(f, "generation_concurrency_v1"), std::optional<QString>("3"));
        workspace.privacy()->setGenerationConcurrency(7); // held to 4
        QVERIFY(waitUntil([&] { return workspace.queue()->concurrency() == 4; }));
        // The held value 4 is what was stored, so the restart gives 4 and not the 7 that was asked
        // for.
        QCOMPARE(f.restart().queue()->concurrency(), 4);

        // A value the store holds that is none of the four choices is read as the default.
        awaitFuture(
            f.store->writeAppState(QStringLiteral("generation_concurrency_v1"), QStringLiteral("99")));
        // Unlike 7 from the setter, which is held to 4, a stored 99 is not brought down to the
        // nearest choice but gives 1.
        QCOMPARE(f.restart().queue()->concurrency(), 1);

        // Clearing all local data brings the default back.
        f.workspace->privacy()->setGenerationConcurrency(2);
        // The value must first leave 1, which is also the default. Otherwise the checks after the
        // clearing would pass without anything being reset.
        QVERIFY(waitUntil([&] { return f.workspace->queue()->concurrency() == 2; }));
        // Answers are queued before the action that asks, so the question finds its answer
        // waiting.
        f.dialogs.confirmAnswers.enqueue(true);
        f.workspace->privacy()->clearAllLocalData();
        QVERIFY(waitUntil([&] { return f.dialogs.notices.contains(QStringLiteral("本地数据已清空。")); }));
        QCOMPARE(f.workspace->queue()->concurrency(), 1);
        // Checked in the running workspace and again after a restart, so a value reset on the
        // screen but left in the store would show.
        QCOMPARE(f.restart().queue()->concurrency(), 1);
    }

    // Fills everything the clearing has to empty: an acknowledged notice, a changed setting,
    // messages, history, three sessions and an unsent draft. It then expects the state of a first
    // start.
    void clearingAllLocalDataStartsOver()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        // Acknowledged first, so that the notice appearing after the clearing can come only from
        // the acknowledgement having been deleted.
        awaitTask(workspace.privacy()->acknowledgeNotice());
        workspace.privacy()->setRetainReferenceImages(false);
        QVERIFY(waitUntil([&] { return !workspace.draft()->retainReferenceImages(); }));
        f.send(QStringLiteral("第一张图"));
        workspace.sessionActions()->createSession();
        // The first creation has to finish before the second is asked for, so that the counts of 2
        // and then 3 can be told apart.
        QVERIFY(waitUntil(
            [&] { return workspace.sessionList()->sessions().size() == 2 && !workspace.hasRunningFlows(); }));
        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil(
            [&] { return workspace.sessionList()->sessions().size() == 3 && !workspace.hasRunningFlows(); }));
        workspace.composer()->appendAttachments({pngAttachment("ref.png", Qt::green)});
        workspace.draft()->setText(QStringLiteral("还没发出的提示词"));
        QVERIFY(!workspace.historyList()->entries().isEmpty());
        // Later counts are measured from here, so the test does not depend on how many notices the
        // start has shown: one more after the clearing, two more after the restart.
        const int noticesBefore = f.dialogs.privacyNotices;

        f.dialogs.confirmAnswers.enqueue(true);
        workspace.privacy()->clearAllLocalData();
        QVERIFY(waitUntil([&] { return f.dialogs.privacyNotices == noticesBefore + 1; }));
        // The dialog records title and text joined by a bar, so matching up to the bar fixes the
        // whole title and leaves the text free.
        QVERIFY(f.dialogs.questions.last().startsWith(QStringLiteral("确认清空全部本地数据|")));
        QCOMPARE(f.dialogs.consequences.last(), WorkspaceDialogs::Consequence::destroys);
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("本地数据已清空。"));
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        // The active session must be the one in the list, not a leftover from before the clearing.
        QCOMPARE(workspace.sessionList()->activeSession()->id, workspace.sessionList()->sessions()[0].id);
        QVERIFY(workspace.sessionList()->activeSession()->title.startsWith(QStringLiteral("新对话 ")));
        QVERIFY(workspace.timeline()->messages().isEmpty());
        QVERIFY(workspace.historyList()->entries().isEmpty());
        QVERIFY(workspace.draft()->attachments().isEmpty());
        QVERIFY(workspace.draft()->text().isEmpty());
        QVERIFY(workspace.draft()->retainReferenceImages());
        QVERIFY(!workspace.timeline()->hasMoreMessages() && !workspace.historyList()->hasMore());
        QVERIFY(f.dialogs.errors.isEmpty());
        // The list on the screen and the store are checked apart: one fresh session must really be
        // stored, and the three old ones must be gone.
        QCOMPARE(awaitFuture(f.store->loadSessions()).size(), 1);
        QVERIFY(!storedState(f, "privacy_acknowledged_v1"));

        // A restart without acknowledging shows the notice again.
        auto &again = f.restart();
        QVERIFY(waitUntil([&] { return f.dialogs.privacyNotices == noticesBefore + 2; }));
        QCOMPARE(again.sessionList()->sessions().size(), 1);
        QVERIFY(again.draft()->retainReferenceImages());
    }

    void clearingShowsItsStateAndLeavesASmallFile()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        f.send(QStringLiteral("第一张图"));
        // Bytes of the size of a real answer, so that a file left at its size shows.
        const QByteArray bulky(3'000'000, 'v');
        // Saved directly to the store, so this message never enters the timeline and needs no
        // request to the service.
        awaitFuture(f.store->saveMessage(
            ChatMessage({.text = "大图",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes(bulky, "big.png", "image/png")}}),
            workspace.sessionList()->activeSession()->id));
        // Base64 turns 3 bytes into 4 characters, so 3,000,000 bytes become 4,000,000 and the file
        // must be larger than that.
        QVERIFY(QFileInfo(f.databasePath).size() > 4'000'000);

        // Another program holding the file's write lock keeps the clearing waiting, as a large store would.
        sqlite3 *holder = nullptr;
        // A second connection to the same file stands in for the other program. It is closed by
        // hand further down.
        sqlite3_open(f.databasePath.toUtf8().constData(), &holder);
        sqlite3_busy_timeout(holder, 10000); // the store may still be writing the answer's lists
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. Reading stays possible for the store.
        QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        f.dialogs.confirmAnswers.enqueue(true);
        workspace.privacy()->clearAllLocalData();
        // The checks that follow hold only during the clearing, and the lock held above keeps that
        // state from passing before they run.
        QVERIFY(waitUntil([&] { return workspace.lock()->isClearing(); }));
        // Nothing of what is being deleted stays on the screen, and nothing can be done with it meanwhile.
        QVERIFY(workspace.timeline()->messages().isEmpty());
        QVERIFY(!workspace.sessionList()->activeSession());
        QVERIFY(workspace.sessionList()->sessions().isEmpty());
        QVERIFY(workspace.historyList()->entries().isEmpty());
        workspace.sessionActions()->createSession();
        // Read without a wait, so the refusal has to be given within the call itself.
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("正在清空本地数据，请稍后再新建会话。"));
        // Releases the lock without having changed anything. It must come before the next wait,
        // since the clearing cannot finish while the lock is held.
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);

        QVERIFY(waitUntil([&] { return f.dialogs.notices.contains(QStringLiteral("本地数据已清空。")); }));
        // The notice marks the end, so by then the lock and the status text must already be
        // released.
        QVERIFY(!workspace.lock()->isClearing());
        QVERIFY(workspace.clearingStatus().isEmpty());
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        QVERIFY(f.dialogs.errors.isEmpty());
        // The file is cut down to what is left: the schema and one session.
        QVERIFY2(QFileInfo(f.databasePath).size() < 1'000'000,
                 qPrintable(QString::number(QFileInfo(f.databasePath).size())));
    }

    void aFailedClearingShowsWhatIsStillStored()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        f.send(QStringLiteral("留着的图"));
        // The answer's remaining writes have to be over before the table is dropped, so that the
        // failure comes from the clearing and from nothing else.
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        const qint64 session = workspace.sessionList()->activeSession()->id;
        // A table the clearing deletes from is missing: its one transaction fails and deletes nothing.
        sqlite3 *db = nullptr;
        sqlite3_open(f.databasePath.toUtf8().constData(), &db);
        sqlite3_busy_timeout(db, 10000);
        QCOMPARE(sqlite3_exec(db, "DROP TABLE session_switch_logs", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        f.dialogs.confirmAnswers.enqueue(true);
        workspace.privacy()->clearAllLocalData();
        // The error alone is not enough: the lists emptied for the clearing must also have been
        // read again before they are checked.
        QVERIFY(waitUntil([&] { return !f.dialogs.errors.isEmpty() && !workspace.hasRunningFlows(); }));
        QVERIFY(f.dialogs.errors.last().startsWith(QStringLiteral("清空全部本地数据失败：")));
        QVERIFY(!workspace.lock()->isClearing());
        QCOMPARE(workspace.sessionList()->activeSession()->id, session);
        // Two messages are the prompt and its answer, and the single history entry is that
        // answer's image.
        QCOMPARE(workspace.timeline()->messages().size(), 2);
        QCOMPARE(workspace.historyList()->entries().size(), 1);
    }

    void deletionLeavesNoCopyInTheFiles_data()
    {
        // Chooses the branch in the test below. The strings must match those compared there, as an
        // action that fits none of them runs the clearing of all data.
        QTest::addColumn<QString>("action");
        // Kept where it lives on by design: deleting history entries keeps the user's message, clearing a
        // session keeps the title taken from it.
        QTest::addColumn<bool>("promptDeleted");
        QTest::newRow("delete the session") << "delete session" << true;
        QTest::newRow("clear the session") << "clear session" << false;
        QTest::newRow("delete history entries") << "delete history" << false;
        QTest::newRow("clear all local data") << "clear all" << true;
    }
    // Searches the files for a picture and a prompt before and after each kind of deletion, so
    // bytes left in freed pages or side files count as a failure.
    void deletionLeavesNoCopyInTheFiles()
    {
        QFETCH(QString, action);
        QFETCH(bool, promptDeleted);
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        const QString prompt = QStringLiteral("只给自己看的灯塔 lighthouse-4711");
        f.send(prompt);
        // Waits for the message's image and then for the history entry to be stored. A search
        // before that could miss a copy that is still to be written.
        QVERIFY(waitUntil(
            [&] { return workspace.timeline()->messages()[1].generatedImages().front().bytesInStore(); }));
        QVERIFY(waitUntil([&] {
            return workspace.historyList()->entries().size() == 1 &&
                   workspace.historyList()->entries().front().hasStoredBytes;
        }));
        // Stored as Base64 text; a stretch from the middle belongs to this picture alone.
        const QByteArray base64 =
            storedBytesOf(*f.store, workspace.timeline()->messages()[1].generatedImages().front()).toBase64();
        // Dividing before multiplying puts the start near the middle at a multiple of 4: 1003
        // characters give 125 * 4 = 500. The start of the text is avoided because PNG files share
        // their first bytes.
        const QByteArray picture = base64.mid(base64.size() / 8 * 4, 256);
        // Proves that both needles can be found, and in the database file alone. Without this the
        // empty result after the deletion would mean nothing.
        QCOMPARE(filesHolding(f.dir.path(), picture), QStringList{f.databasePath});
        QCOMPARE(filesHolding(f.dir.path(), prompt.toUtf8()), QStringList{f.databasePath});

        f.dialogs.confirmAnswers.enqueue(true);
        const qint64 session = workspace.sessionList()->activeSession()->id;
        if (action == QLatin1String("delete session")) {
            workspace.sessionActions()->deleteSession(session);
            QVERIFY(waitUntil([&] { return f.dialogs.notices.contains(QStringLiteral("会话已删除。")); }));
        } else if (action == QLatin1String("clear session")) {
            workspace.sessionActions()->clearMessages();
            QVERIFY(
                waitUntil([&] { return f.dialogs.notices.contains(QStringLiteral("当前会话已清空。")); }));
        } else if (action == QLatin1String("delete history")) {
            // This call returns a task that can be awaited directly, so no notice is needed to
            // know that it has ended.
            QVERIFY(awaitTask(
                workspace.history()->deleteEntries({workspace.historyList()->entries().front().id})));
        } else {
            workspace.privacy()->clearAllLocalData();
            QVERIFY(
                waitUntil([&] { return f.dialogs.notices.contains(QStringLiteral("本地数据已清空。")); }));
        }
        QVERIFY(f.dialogs.errors.isEmpty());
        QCOMPARE(filesHolding(f.dir.path(), picture), QStringList());
        // Compares being gone with what the row expects, so a prompt that vanishes where it should
        // live on fails as well.
        QCOMPARE(filesHolding(f.dir.path(), prompt.toUtf8()).isEmpty(), promptDeleted);
    }

    void clearingNeedsConfirmation()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        f.send(QStringLiteral("留着"));
        // A refusal must leave everything as it was, which is checked on the screen and in the
        // store.
        f.dialogs.confirmAnswers.enqueue(false);
        workspace.privacy()->clearAllLocalData();
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(f.dialogs.questions.size(), 1);
        QCOMPARE(workspace.timeline()->messages().size(), 2);
        QCOMPARE(awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id)).size(), 2);
    }

    // Opens the sheet three times, with the settings choice, the clear choice and no choice queued
    // in turn.
    void sheetChoicesRunTheirAction()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        f.dialogs.sheetChoices.enqueue(WorkspaceDialogs::PrivacySheetChoice::settings);
        workspace.privacy()->showSheet();
        QVERIFY(waitUntil([&] { return f.dialogs.privacyPages == 1; }));

        f.dialogs.sheetChoices.enqueue(WorkspaceDialogs::PrivacySheetChoice::clear);
        workspace.privacy()->showSheet();
        // The clear choice must still lead to the confirmation question and not straight to the
        // deletion.
        QVERIFY(waitUntil([&] { return !f.dialogs.questions.isEmpty(); }));
        QVERIFY(f.dialogs.questions.last().startsWith(QStringLiteral("确认清空全部本地数据|")));

        workspace.privacy()->showSheet(); // closed without a choice
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        // Both counts are unchanged from the first two rounds, so closing the sheet started
        // neither action.
        QCOMPARE(f.dialogs.privacyPages, 1);
        QCOMPARE(f.dialogs.questions.size(), 1);
    }

    void linksOpenThroughTheDesktop()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        workspace.privacy()->openPrivacyPolicy();
        workspace.privacy()->openSupportPage();
        QCOMPARE(f.desktop.calls.size(), 2);
        QVERIFY(f.desktop.calls[0].startsWith(QStringLiteral("open https://")));
        QVERIFY(f.desktop.calls[1].startsWith(QStringLiteral("open https://")));
        QVERIFY(f.desktop.calls[0] != f.desktop.calls[1]);
        QVERIFY(f.dialogs.errors.isEmpty());

        // Makes the desktop report a failure, so the address has to be shown for the user to open
        // by hand.
        f.desktop.succeeds = false;
        workspace.privacy()->openPrivacyPolicy();
        // Drops the five characters of "open " from the recorded call and leaves the bare address.
        const QString url = f.desktop.calls[0].mid(5);
        QCOMPARE(f.dialogs.errors, QStringList{QStringLiteral("无法打开更新链接，请手动访问：\n") + url});
    }

    void pickedTemplateReplacesTheComposerText()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        // The attachment is there to show that a picked template replaces the text and leaves the
        // pictures alone.
        workspace.composer()->appendAttachments({pngAttachment("keep.png", Qt::blue)});
        workspace.draft()->setText(QStringLiteral("旧的文字"));
        QSignalSpy replaced(workspace.draft(), &Draft::textReplaced);

        f.dialogs.templatePicks.enqueue(QString());    // "做同款" on an empty prompt
        f.dialogs.templatePicks.enqueue(std::nullopt); // closed without a pick
        f.dialogs.templatePicks.enqueue(QStringLiteral("一只橘猫趴在窗台上"));
        // The three openings use up the three queued picks: an empty text, no pick and a real
        // text. The last alone is expected to replace what was typed.
        for (int i = 0; i < 3; ++i)
            workspace.templates()->openLibrary();
        QVERIFY(waitUntil([&] { return replaced.size() == 1; }));
        QCOMPARE(workspace.draft()->text(), QStringLiteral("一只橘猫趴在窗台上"));
        QCOMPARE(workspace.draft()->attachments().size(), 1);
    }
};

// Runs the tests on a core application without a GUI, which still provides the event loop that the
// waits depend on.
QTEST_GUILESS_MAIN(TestPrivacyFlows)
#include "tst_privacy_flows.moc"
