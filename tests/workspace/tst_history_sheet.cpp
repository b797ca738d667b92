/*
 * Tests the image history sheet on top of a real workspace, a SQLite store and an image service
 * process. Stored images are written before f.start(), so the workspace has its first page of up
 * to 48 entries, newest first, when the sheet is built. A test then acts through the sheet or the
 * workspace, waits for the asynchronous store or service to answer, and checks the card model, the
 * workspace's own list and the store against each other. Dialogs are scripted: an answer is queued
 * before the action that asks, and the questions, notices and errors shown are recorded for
 * checking.
 */
#include "WorkspaceFixture.h"

#include "GeneratedImageHistorySheet.h"
#include "ImageCache.h"
#include "ImageFixtures.h"

#include <sqlite3.h>

#include <QSignalSpy>

namespace {

// Changes the database through a second connection, behind the store's back. Results are not
// checked here, so the caller's later assertions have to show that the statement took effect.
// sqlite3_close() is also right after a failed open, which can still hand back a handle.
void execSql(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

/// Stores `count` generations of one image each in a new session, as a send stores them (the user's prompt,
/// then the answer); the newest gets the highest number.
ChatSessionInfo storeImages(LocalStorageService &store, int count,
                            const QString &prompt = QStringLiteral("图 %1"), int firstMinute = 0)
{
    const auto session = awaitFuture(store.createSession());
    for (int i = 0; i < count; ++i) {
        // `firstMinute` shifts a whole batch, so a later batch can be made clearly newer than an
        // earlier one. Minutes count from 10:00 on one day, so firstMinute + count must not go
        // past 840, which would be midnight.
        const int minute = firstMinute + i;
        // Minute 129 gives 10 + 129 / 60 = 12 and 129 % 60 = 9, so "12:09". The two arg() calls
        // fill %1 and %2 and leave %3 open for the seconds: "00" for the prompt and "30" for its
        // answer, which keeps the answer behind its prompt.
        const QString time = QStringLiteral("2025-03-07T%1:%2:%3.000")
                                 .arg(10 + minute / 60, 2, 10, QLatin1Char('0'))
                                 .arg(minute % 60, 2, 10, QLatin1Char('0'));
        // Calling arg() on a text without a marker would only log a warning, so fixed prompts are
        // passed through as they are and repeat for each image.
        const QString text = prompt.contains(u'%') ? prompt.arg(i) : prompt;
        awaitFuture(store.saveMessage(
            ChatMessage({.text = text, .role = Role::user, .createdAt = *Timestamp::parse(time.arg("00"))}),
            session.id));
        // The history entry comes from this answer. Its `prompt` field is what the card shows
        // later, not its text, which is the same for every generation.
        awaitFuture(
            store.saveMessage(ChatMessage({.text = QStringLiteral("已完成图片生成，共 1 张。"),
                                           .role = Role::bot,
                                           .createdAt = *Timestamp::parse(time.arg("30")),
                                           .generatedImages = {GeneratedImageAsset::fromBytes(
                                               solidPng(QSize(8, 8), Qt::red), "a.png", "image/png")},
                                           .generationOptions = ImageGenerationOptions("1024x1024", "high"),
                                           .prompt = text}),
                              session.id));
    }
    return session;
}

QStringList promptsOf(const GeneratedImageHistorySheet &sheet)
{
    QStringList prompts;
    // cards() is not const, so the cast allows calling it on a const sheet; nothing is changed.
    const HistoryCardModel *cards = const_cast<GeneratedImageHistorySheet &>(sheet).cards();
    // Counts the entries rather than the model's rows, because the rows may end with the extra
    // "load more" cell, which has no prompt.
    for (int row = 0; row < cards->entries().size(); ++row)
        prompts << cards->index(row).data(HistoryCardModel::PromptTextRole).toString();
    return prompts;
}

/// The entry ids of the cards, top to bottom, as the grid sees them through the model.
QList<qint64> cardIds(HistoryCardModel &cards)
{
    QList<qint64> ids;
    for (int row = 0; row < cards.rowCount(); ++row) {
        // The extra cell is a row of the model too but stands for no entry, so it is left out.
        if (!cards.index(row).data(HistoryCardModel::ExtraCellRole).toBool())
            ids << cards.index(row).data(HistoryCardModel::EntryIdRole).toLongLong();
    }
    return ids;
}

QList<qint64> idsOf(const QList<GeneratedImageHistoryEntry> &entries)
{
    QList<qint64> ids;
    for (const auto &entry : entries)
        ids << entry.id;
    return ids;
}

} // namespace

// All tests share one image service process, while each test that needs a workspace builds its own
// fixture and store.
class TestHistorySheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // The process outlives each fixture that refers to it, because it is held by the test object
    // and not by a single test.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void emptyHistory()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        QVERIFY(sheet.isEmpty());
        QCOMPARE(sheet.emptyText(), QStringLiteral("还没有 AI 生图历史"));
        QCOMPARE(sheet.countText(), QStringLiteral("0 张"));
        // With no entries there is nothing to select and nothing further to load, so both the
        // button and the extra cell are off.
        QVERIFY(!sheet.selectButtonEnabled());
        QVERIFY(!sheet.hasExtraCell());
    }

    void loadMoreWithExactlyOnePage()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        // Exactly one full page: the list cannot tell yet whether more follows, so it shows "48+"
        // and offers the cell until another load comes back empty.
        storeImages(*f.store, 48);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        QCOMPARE(sheet.countText(), QStringLiteral("48+ 张"));
        QVERIFY(sheet.hasExtraCell());
        QCOMPARE(promptsOf(sheet).front(), QStringLiteral("图 47"));

        // The spinner is visible only while the page loads, so it is caught from the change
        // signal; |= keeps a single sighting until the check after the wait.
        bool spinnerShown = false;
        connect(&sheet, &GeneratedImageHistorySheet::changed, this, [&] {
            spinnerShown |= sheet.loadingMore() && sheet.hasExtraCell();
            sheet.loadMore(); // ignored while loading
        });
        sheet.loadMore();
        QVERIFY(waitUntil([&] { return !workspace.historyList()->isLoadingMore(); }));
        QVERIFY(spinnerShown);
        // The empty page adds nothing but settles the question: the plus sign and the extra cell
        // both go.
        QCOMPARE(workspace.historyList()->entries().size(), 48);
        QVERIFY(!workspace.historyList()->hasMore());
        QCOMPARE(sheet.countText(), QStringLiteral("48 张"));
        QVERIFY(!sheet.hasExtraCell());
    }

    void loadMoreAppendsTheNextPage()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        storeImages(*f.store, 60);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        // Created after the first page is in place, so it sees only what loadMore() adds.
        QSignalSpy inserted(sheet.cards(), &QAbstractItemModel::rowsInserted);
        sheet.loadMore();
        QVERIFY(waitUntil([&] { return sheet.countText() == QStringLiteral("60 张"); }));
        QCOMPARE(inserted.size(), 1); // the shown cards stay; 12 are added behind them
        // Images run from 59 down to 0, so the oldest one proves that the second page was joined
        // at the end and in order.
        QCOMPARE(promptsOf(sheet).back(), QStringLiteral("图 0"));
    }

    void cardTexts()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto session = awaitFuture(f.store->createSession());
        // Reference images sent without a prompt: the answer's two images have no prompt to show.
        awaitFuture(f.store->saveMessage(
            ChatMessage(
                {.text = "已完成图片生成，共 2 张。",
                 .role = Role::bot,
                 .createdAt = *Timestamp::parse(u"2025-03-07T09:05:02.417"),
                 .generatedImages = {GeneratedImageAsset::fromUrl("http://h/x.png", "x.png", "image/png"),
                                     GeneratedImageAsset::fromBytes("b", "b.png", "image/png")},
                 .prompt = "  "}),
            session.id));
        // Minute 600 is 20:00, later than the 09:05 answer above, so this image takes row 0.
        storeImages(*f.store, 1, QStringLiteral("雪山日出，电影感"), 600);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        const auto *cards = sheet.cards();
        // One card per image rather than per message: one here and two from the answer above. All
        // fit on a page, so there is no extra cell.
        QCOMPARE(cards->rowCount(), 3);
        // Each card's second line is the prompt that made its image, not the answer's fixed text.
        QCOMPARE(cards->index(0).data(HistoryCardModel::PromptTextRole).toString(),
                 QStringLiteral("雪山日出，电影感"));
        // Within one answer the later image comes first: the one from bytes was second in the list
        // and stands in row 1, before the one from a URL.
        const QModelIndex bytes = cards->index(1);
        const QModelIndex url = cards->index(2);
        // The stored prompt is two spaces, so a blank prompt is treated like a missing one.
        QCOMPARE(bytes.data(HistoryCardModel::PromptTextRole).toString(), QStringLiteral("无文本提示词"));
        // The answer was saved without generation options, so both size and quality read as
        // automatic.
        QCOMPARE(bytes.data(HistoryCardModel::DetailTextRole).toString(),
                 QStringLiteral("自动 · 自动 · 03-07 09:05"));
        // An image stored as bytes is addressed by its entry id, and rows match the list's entries
        // one to one, so row 1 is entries()[1].
        QCOMPARE(bytes.data(HistoryCardModel::ImageSourceRole).toString(),
                 QStringLiteral("image://velora/history/%1").arg(workspace.historyList()->entries()[1].id));
        // Fetched and held by the image cache, never through a disk cache.
        QCOMPARE(url.data(HistoryCardModel::ImageSourceRole).toString(),
                 ImageCache::sourceForUrl(QStringLiteral("http://h/x.png")));
        QVERIFY(ImageCache::sourceForUrl(QStringLiteral("http://h/x.png")).startsWith("image://velora/url/"));
        QCOMPARE(bytes.data(HistoryCardModel::SessionTitleRole).toString(), session.title);
    }

    void selectAndDelete()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        storeImages(*f.store, 3);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        // A copy, since the ids are still needed after the deletion has changed the list. Index 0
        // is 图 2, the newest, and index 2 is 图 0.
        const auto entries = workspace.historyList()->entries();
        QCOMPARE(workspace.timeline()->messages().size(), 6); // three prompts and their answers

        QCOMPARE(sheet.selectButtonText(), QStringLiteral("选择删除"));
        QCOMPARE(sheet.cards()->index(0).data(HistoryCardModel::ActionTextRole).toString(),
                 QStringLiteral("打开会话"));
        sheet.toggleSelectionMode();
        QCOMPARE(sheet.selectButtonText(), QStringLiteral("取消选择"));
        QCOMPARE(sheet.deleteButtonText(), QStringLiteral("删除"));
        QVERIFY(!sheet.deleteEnabled());
        sheet.toggleEntrySelection(entries[0].id);
        sheet.toggleEntrySelection(entries[1].id);
        sheet.toggleEntrySelection(entries[2].id);
        // The second toggle takes the third card out again, leaving two selected.
        sheet.toggleEntrySelection(entries[2].id);
        QCOMPARE(sheet.deleteButtonText(), QStringLiteral("删除 2"));
        QVERIFY(sheet.cards()->index(0).data(HistoryCardModel::SelectedRole).toBool());
        QVERIFY(!sheet.cards()->index(2).data(HistoryCardModel::SelectedRole).toBool());
        QCOMPARE(sheet.cards()->index(0).data(HistoryCardModel::ActionTextRole).toString(),
                 QStringLiteral("已选择"));
        QCOMPARE(sheet.cards()->index(2).data(HistoryCardModel::ActionTextRole).toString(),
                 QStringLiteral("选择"));

        // Declining keeps the images and leaves selection mode with nothing selected.
        f.dialogs.confirmAnswers.enqueue(false);
        sheet.handleDeleteSelected();
        QVERIFY(waitUntil([&] { return !sheet.selectionMode(); }));
        QCOMPARE(f.dialogs.questions,
                 QStringList{"删除已选图片|将删除选中的 2 张本地生图记录。此操作不可恢复，确定继续吗？"});
        QCOMPARE(f.dialogs.consequences, QList{WorkspaceDialogs::Consequence::destroys});
        QVERIFY(sheet.selection().isEmpty() && !sheet.deleting());
        // Read from the store and not from the sheet, to show that nothing was deleted underneath.
        QCOMPARE(awaitFuture(f.store->loadGeneratedImageHistory(48)).size(), 3);

        // Confirming deletes them; their messages stay in the open session without images.
        sheet.toggleSelectionMode();
        sheet.toggleEntrySelection(entries[0].id);
        sheet.toggleEntrySelection(entries[1].id);
        f.dialogs.confirmAnswers.enqueue(true);
        sheet.handleDeleteSelected();
        // The deletion is under way as soon as the call returns, and the delete button stays off
        // until it ends.
        QVERIFY(sheet.deleting() && !sheet.deleteEnabled());
        QVERIFY(waitUntil([&] { return !sheet.deleting(); }));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已删除 2 张本地生图记录。"));
        QCOMPARE(sheet.countText(), QStringLiteral("1 张"));
        QVERIFY(!sheet.selectionMode() && sheet.selection().isEmpty());
        QCOMPARE(awaitFuture(f.store->loadGeneratedImageHistory(48)).size(), 1);
        // The timeline is oldest first, with prompts at even and answers at odd indexes. Deleting
        // 图 2 and 图 1 therefore empties the answers at 5 and 3, while the one at 1 keeps its
        // image.
        QCOMPARE(workspace.timeline()->messages().size(), 6);
        QCOMPARE(workspace.timeline()->messages()[4].text(), QStringLiteral("图 2"));
        QVERIFY(workspace.timeline()->messages()[5].generatedImages().isEmpty());
        QVERIFY(workspace.timeline()->messages()[3].generatedImages().isEmpty());
        QCOMPARE(workspace.timeline()->messages()[1].generatedImages().size(), 1);
        QVERIFY(f.dialogs.errors.isEmpty());
    }

    void aSelectionHiddenBySearchIsNotDeleted()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        // This batch lies at minutes 0 and 1 and the next at 100, so the city image is the newest
        // and the search term below matches only the older two.
        storeImages(*f.store, 2, QStringLiteral("海边灯塔 %1"));
        storeImages(*f.store, 1, QStringLiteral("城市夜景"), 100);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        const auto entries = workspace.historyList()->entries(); // 城市夜景, 海边灯塔 1, 海边灯塔 0
        sheet.toggleSelectionMode();
        sheet.toggleEntrySelection(entries[0].id);
        QCOMPARE(sheet.deleteButtonText(), QStringLiteral("删除 1"));

        // The search hides the selected card: nothing shown is selected, so nothing can be deleted.
        sheet.setSearchText(QStringLiteral("灯塔"));
        QVERIFY(waitUntil([&] { return sheet.countText() == QStringLiteral("2 张"); }));
        QCOMPARE(sheet.deleteButtonText(), QStringLiteral("删除"));
        QVERIFY(!sheet.deleteEnabled());
        // No answer is queued because no question may be asked; the single question checked
        // further down confirms it.
        sheet.handleDeleteSelected();
        QVERIFY(!sheet.deleting());

        // Selecting a card shown deletes that one only; the hidden one stays stored.
        sheet.toggleEntrySelection(entries[2].id);
        QCOMPARE(sheet.deleteButtonText(), QStringLiteral("删除 1"));
        f.dialogs.confirmAnswers.enqueue(true);
        sheet.handleDeleteSelected();
        QVERIFY(waitUntil([&] { return !sheet.deleting(); }));
        QCOMPARE(f.dialogs.questions,
                 QStringList{"删除已选图片|将删除选中的 1 张本地生图记录。此操作不可恢复，确定继续吗？"});
        // entries[0] was selected first and is still stored, which shows that the deletion went by
        // the cards shown and not by every id ever selected.
        QCOMPARE(idsOf(awaitFuture(f.store->loadGeneratedImageHistory(48))),
                 (QList<qint64>{entries[0].id, entries[1].id}));

        // Clearing the search shows the hidden card again, no longer selected.
        QVERIFY(waitUntil([&] { return promptsOf(sheet) == QStringList{"海边灯塔 1"}; }));
        sheet.setSearchText(QString());
        // No wait here: without a search the sheet shows the workspace's own list again, which has
        // already been reloaded after the deletion.
        QCOMPARE(cardIds(*sheet.cards()), (QList<qint64>{entries[0].id, entries[1].id}));
        QVERIFY(!sheet.cards()->index(0).data(HistoryCardModel::SelectedRole).toBool());
    }

    // Four ways the list can change; for each, the model must report only the rows that differ and
    // never reset.
    void cardsChangeInPlace_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("load more") << "load more";
        QTest::newRow("a new image arrives") << "send";
        QTest::newRow("an entry is deleted") << "delete";
        QTest::newRow("a session is deleted") << "delete session";
    }
    void cardsChangeInPlace()
    {
        QFETCH(QString, action);
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto older = storeImages(*f.store, 30, QStringLiteral("旧图 %1"));
        // Sixty images in two sessions. The first page holds all 30 new ones and the newest 18 old
        // ones, and 12 more wait behind it.
        storeImages(*f.store, 30, QStringLiteral("新图 %1"), 100);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        HistoryCardModel &cards = *sheet.cards();
        const QList<qint64> before = cardIds(cards);
        QCOMPARE(before.size(), 48);
        // A reset would send the grid back to its top and make every card load its picture again.
        QSignalSpy resets(&cards, &QAbstractItemModel::modelReset);
        // Arguments 1 and 2 of the insert and remove signals are the first and last row affected,
        // which is what value(1) and value(2) read below.
        QSignalSpy inserted(&cards, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&cards, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&cards, &QAbstractItemModel::dataChanged);

        if (action == "load more") {
            sheet.loadMore();
            QVERIFY(waitUntil([&] { return sheet.countText() == QStringLiteral("60 张"); }));
            QCOMPARE(inserted.size(), 1);
            // Rows 0 to 47 hold the cards already shown, so the next page begins at row 48, in one
            // insertion.
            QCOMPARE(inserted[0].value(1).toInt(), 48);
        } else if (action == "send") {
            workspace.draft()->setText(QStringLiteral("一只橘猫"));
            workspace.sending()->handleSend();
            QVERIFY(waitUntil([&] { return promptsOf(sheet).value(0) == QStringLiteral("一只橘猫"); }));
            // First and last row are both 0: just the new card goes in, at the top.
            QCOMPARE(inserted[0].value(1).toInt(), 0);
            QCOMPARE(inserted[0].value(2).toInt(), 0);
            // The others stay where they were; the reload keeps 48, so the oldest card leaves at the end.
            QCOMPARE(cardIds(cards).mid(1), before.mid(0, 47));
        } else if (action == "delete") {
            sheet.toggleSelectionMode();
            // Taken from the middle so that a removal at the wrong row, or of too many rows, would
            // show.
            sheet.toggleEntrySelection(before[5]);
            f.dialogs.confirmAnswers.enqueue(true);
            sheet.handleDeleteSelected();
            QVERIFY(waitUntil([&] { return !sheet.deleting(); }));
            QCOMPARE(removed.size(), 1);
            QCOMPARE(removed[0].value(1).toInt(), 5);
            // The reload keeps 48 entries: the next one joins at the end.
            QList<qint64> kept = before;
            // `before` without its sixth id gives the 47 cards that must keep their order; the
            // 48th is the one that moved up from the next page.
            kept.remove(5);
            QCOMPARE(cardIds(cards).mid(0, 47), kept);
        } else {
            // The older session's cards are the last 18 shown: they leave as one run.
            f.dialogs.confirmAnswers.enqueue(true);
            workspace.sessionActions()->deleteSession(older.id);
            QVERIFY(waitUntil([&] { return cardIds(cards).size() == 30; }));
            QCOMPARE(removed.size(), 2); // and then the "继续加载" cell: nothing more to load
            // 30 new cards stay in rows 0 to 29, so the old session's 18 fill rows 30 to 47.
            QCOMPARE(removed[0].value(1).toInt(), 30);
            QCOMPARE(removed[0].value(2).toInt(), 47);
            QCOMPARE(cardIds(cards), before.mid(0, 30));
            QVERIFY(changed.isEmpty()); // the cards that stay are as they were
        }
        QCOMPARE(resets.size(), 0);
        // Whatever the steps reported, the model must end up in line with the workspace's list.
        QCOMPARE(cardIds(cards), idsOf(workspace.historyList()->entries()));
    }

    void failedDeletionKeepsTheSelection()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        storeImages(*f.store, 2);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        sheet.toggleSelectionMode();
        sheet.toggleEntrySelection(workspace.historyList()->entries()[0].id);
        // A table the deletion reads is gone: the store fails and changes nothing.
        execSql(f.databasePath, "ALTER TABLE generated_images RENAME TO kept_images");
        f.dialogs.confirmAnswers.enqueue(true);
        sheet.handleDeleteSelected();
        QVERIFY(waitUntil([&] { return !sheet.deleting(); }));
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY(f.dialogs.errors[0].startsWith(QStringLiteral("删除图片历史失败：")));
        // Unlike declining the question, a failure stays in selection mode with the same card
        // chosen, so the deletion can be tried again without selecting afresh.
        QVERIFY(sheet.selectionMode());
        QCOMPARE(sheet.selection().size(), 1);
        QCOMPARE(workspace.historyList()->entries().size(), 2);
    }

    void openSessionGoesOnWhileGenerating()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto older = storeImages(*f.store, 1, QStringLiteral("旧会话的图"));
        // An empty session made after the older one, so it is the active one at start and the
        // prompt below goes into it.
        awaitFuture(f.store->createSession());
        auto &workspace = f.start();
        const qint64 opened = workspace.sessionList()->activeSession()->id;
        QVERIFY(opened != older.id);
        ScreenHistorySheet sheet(workspace, *f.store);
        QSignalSpy closed(&sheet, &GeneratedImageHistorySheet::closeRequested);

        // The delay keeps the generation running long enough for the session switch to happen in
        // the middle of it.
        m_service->setBehaviour({{"delayMs", 1500}});
        workspace.draft()->setText(QStringLiteral("slow"));
        workspace.sending()->handleSend();
        QVERIFY(waitUntil([&] { return workspace.lock()->isSending(); }));
        // The generation belongs to its session: another one opens meanwhile, and the answer lands in its
        // own.
        sheet.openSession(older.id);
        QCOMPARE(closed.size(), 1);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == older.id; }));
        // No notice means that the switch was neither refused nor commented on because of the
        // running generation.
        QVERIFY(f.dialogs.notices.isEmpty());
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
        // Read from the store, because the timeline now shows the older session. The two messages
        // are the prompt and its answer.
        const QList<ChatMessage> answered = awaitFuture(f.store->loadMessages(opened));
        QCOMPARE(answered.size(), 2);
        QCOMPARE(answered.back().role(), Role::bot);
    }

    void openSessionSwitches()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto first = storeImages(*f.store, 1, QStringLiteral("第一"));
        // Stored second and five minutes later, so this session is the one open at start and the
        // first must really be switched to.
        storeImages(*f.store, 1, QStringLiteral("第二"), 5);
        auto &workspace = f.start();
        QVERIFY(workspace.sessionList()->activeSession()->id != first.id);
        ScreenHistorySheet sheet(workspace, *f.store);
        sheet.openSession(first.id);
        QVERIFY(waitUntil([&] { return workspace.sessionList()->activeSession()->id == first.id; }));
        // Checked without another wait: by the time the active session changes, its messages must
        // be in the timeline.
        QCOMPARE(workspace.timeline()->messages().front().text(), QStringLiteral("第一"));
    }

    void searchNarrowsAndPages()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        // 50 matches are two more than a page, so the search has to page by itself; the ten city
        // images are newer and fill the top while there is no search.
        storeImages(*f.store, 50, QStringLiteral("海边灯塔 %1"));
        storeImages(*f.store, 10, QStringLiteral("city night %1"), 100);
        auto &workspace = f.start();
        ScreenHistorySheet sheet(workspace, *f.store);
        QCOMPARE(promptsOf(sheet).front(), QStringLiteral("city night 9"));

        sheet.setSearchText(QStringLiteral("灯塔"));
        // Relies on a new search clearing the old cards at once; otherwise this would return
        // immediately with the city images still shown.
        QVERIFY(waitUntil([&] { return !promptsOf(sheet).isEmpty(); }));
        QCOMPARE(sheet.countText(), QStringLiteral("48+ 张"));
        QCOMPARE(promptsOf(sheet).front(), QStringLiteral("海边灯塔 49"));
        sheet.loadMore();
        QVERIFY(waitUntil([&] { return sheet.countText() == QStringLiteral("50 张"); }));
        QVERIFY(!sheet.hasExtraCell());
        QCOMPARE(workspace.historyList()->entries().size(), 48); // the workspace's list is untouched

        // Upper case finds the lower-case prompt, so case is ignored. Of the ten city images only
        // number 3 contains the text.
        sheet.setSearchText(QStringLiteral("NIGHT 3"));
        QVERIFY(waitUntil([&] { return promptsOf(sheet) == QStringList{"city night 3"}; }));
        sheet.setSearchText(QStringLiteral("星空"));
        // The sheet is also empty while a search is still running, when its text starts with "正在",
        // so both conditions are needed to wait for the final result.
        QVERIFY(waitUntil([&] { return sheet.isEmpty() && !sheet.emptyText().startsWith("正在"); }));
        QCOMPARE(sheet.emptyText(), QStringLiteral("没有找到包含这些文字的图片"));

        sheet.setSearchText(QString());
        // Clearing the search takes effect at once, because the workspace's list was kept all
        // along.
        QCOMPARE(sheet.countText(), QStringLiteral("48+ 张"));
        QCOMPARE(promptsOf(sheet).front(), QStringLiteral("city night 9"));
    }

    void cardImagesAreReadWhenShownAndDecodedAtCardSize()
    {
        WorkspaceFixture f(*m_service);
        awaitFuture(f.store->initialize());
        const auto session = awaitFuture(f.store->createSession());
        // Much larger than a card and in a 4:3 shape, so the sizes below show both the scaling and
        // which source was decoded.
        QImage picture(1600, 1200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        awaitFuture(f.store->saveMessage(ChatMessage({.text = "大图",
                                                      .role = Role::bot,
                                                      .generatedImages = {GeneratedImageAsset::fromBytes(
                                                          encodePng(picture), "big.png", "image/png")}}),
                                         session.id));
        auto &workspace = f.start();
        const QString source = HistoryCardModel::imageSource(workspace.historyList()->entries().front());
        QVERIFY(source.startsWith(QStringLiteral("image://velora/history/")));

        QList<qint64> reads;
        // Connects the image cache to the store through plain blocking calls. Counting the ids in
        // readBytes shows when the full picture is read, as opposed to the thumbnail.
        f.images.setStoredImages({
            .readBytes =
                [&](qint64 id) {
                    reads << id; // on a worker thread; the test thread only looks once the decode is done
                    return f.store->loadGeneratedImageBytes(id).result();
                },
            .readThumbnail = [&](qint64 id) { return f.store->loadGeneratedImageThumbnail(id).result(); },
            .keepThumbnail =
                [&](qint64 id, QByteArray thumbnail) {
                    f.store->saveGeneratedImageThumbnail(id, thumbnail).waitForFinished();
                },
        });
        // The list and the card's source exist already, yet no picture is read until one is asked
        // for.
        QVERIFY(reads.isEmpty());
        const qint64 id = workspace.historyList()->entries().front().id;
        // Without the provider's prefix this leaves "history/" and the entry id, the form decode()
        // is given.
        const QString key = source.mid(QStringLiteral("image://velora/").size());
        const QImage card = awaitFuture(f.images.decode(key, QSize(280, 176)));
        QCOMPARE(reads, QList<qint64>{id});
        // The larger of 280/1600 = 0.175 and 176/1200 = 0.147 is used, so the picture covers the
        // card: 1600 x 0.175 = 280 wide and 1200 x 0.175 = 210 high.
        QCOMPARE(card.size(), QSize(280, 210)); // covers the card, cropped by the view

        // The whole picture was read once, to make the thumbnail kept beside it: every small view after that
        // (a tile, a strip) decodes the thumbnail; only a view larger than it reads the picture again.
        const std::optional<QByteArray> thumbnail = awaitFuture(f.store->loadGeneratedImageThumbnail(id));
        QVERIFY(thumbnail);
        QVERIFY(thumbnail->size() < 100 * 1024);
        // The thumbnail is 440 high; at 4:3 the width is 586.67, cut to 586.
        QCOMPARE(QImage::fromData(*thumbnail).size(), QSize(586, 440));
        // Covering 520 x 440 needs the full height of 440, exactly what the thumbnail has, so the
        // list of reads must not grow.
        const QImage tile = awaitFuture(f.images.decode(key, QSize(520, 440)));
        QCOMPARE(tile.size(), QSize(586, 440));
        const QColor middle = tile.pixelColor(290, 220);
        // Qt::darkCyan is red 0, green 128, blue 128. The summed difference may reach 6 to allow
        // for scaling and encoding.
        QVERIFY(qAbs(middle.red()) + qAbs(middle.green() - 128) + qAbs(middle.blue() - 128) <= 6);
        QCOMPARE(reads, QList<qint64>{id});
        // Larger than the thumbnail, so the stored picture is read a second time.
        const QImage preview = awaitFuture(f.images.decode(key, QSize(1600, 1200)));
        QCOMPARE(preview.size(), QSize(1600, 1200));
        QCOMPARE(reads, (QList<qint64>{id, id}));
    }

    // The expected values follow from cards at most 280 wide with 16 between them. At 281 one card
    // no longer fills the row, so there are two of (281 - 16) / 2 = 132.5; at 1300 there are five
    // of (1300 - 4 x 16) / 5 = 247.2. Columns are added so that cards shrink and never grow past
    // 280.
    void gridColumns_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("cardWidth");
        QTest::newRow("narrower than a card") << 200.0 << 1 << 200.0;
        QTest::newRow("one card exactly") << 280.0 << 1 << 280.0;
        QTest::newRow("just over one card") << 281.0 << 2 << 132.5;
        QTest::newRow("four full cards") << 1168.0 << 4 << 280.0;
        QTest::newRow("wide window") << 1300.0 << 5 << 247.2;
    }
    void gridColumns()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, cardWidth);
        QCOMPARE(GeneratedImageHistorySheet::columnCount(width), columns);
        // QCOMPARE compares doubles with a small tolerance, so a result such as 247.2 need not
        // match to the last bit.
        QCOMPARE(GeneratedImageHistorySheet::cardWidth(width), cardWidth);
    }
};

// These tests work with images and a whole workspace, so they run under a GUI application object
// rather than the guiless one.
QTEST_MAIN(TestHistorySheet)
#include "tst_history_sheet.moc"
