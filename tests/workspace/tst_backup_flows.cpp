/*
 * Runs the workspace's backup and restore against a store file and an image service process,
 * checking the notices a user would get and the data left behind. The tests share one service
 * process but build their own WorkspaceFixture, and set the service's behaviour before they send.
 * Flows are asynchronous, so a test starts one and waits on a condition such as isBusy or
 * isSending before it reads the result. The fixture's recorded dialogs stand in for the user: an
 * answer is queued before the flow that asks for it.
 */
#include "WorkspaceFixture.h"

#include <QFile>

#include <sqlite3.h>

namespace {

QStringList titlesOf(const QList<ChatSessionInfo> &sessions)
{
    QStringList titles;
    for (const ChatSessionInfo &session : sessions)
        titles << session.title;
    return titles;
}

QStringList textsOf(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const ChatMessage &message : messages)
        texts << message.text();
    return texts;
}

/// What SQLite's integrity check says of the file `path`, read by a connection of its own.
QString integrityOf(const QString &path)
{
    sqlite3 *db = nullptr;
    // A failed open is not reported here: the prepare then fails too, the result stays empty, and
    // a comparison with "ok" fails.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The store may hold a lock on the same file, so this connection waits up to ten seconds for
    // it instead of failing as busy.
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *statement = nullptr;
    QString result;
    // A sound database gives the single row "ok"; a damaged one gives its problems, and the first
    // row is enough to tell them apart.
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // The statement goes first, as sqlite3_close refuses a connection that still has one open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

} // namespace

/// Backing up the local data while the workspace works, and restoring a backup.
class TestBackupFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void backupDuringAGenerationRestoresToAnIntactStore()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const qint64 session = workspace.sessionList()->activeSession()->id;

        // A generation whose answer is held back by the server while the backup is taken.
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 4000}});
        workspace.draft()->setText(QStringLiteral("a harbour at dawn"));
        workspace.sending()->handleSend();
        // Once the service has the request, the prompt is stored and its answer still to come, so
        // the backup catches the generation halfway.
        QVERIFY(waitUntil([&] { return m_service->requests().size() == 1; }));
        const QString backup = f.dir.filePath(QStringLiteral("backup.db"));
        workspace.backup()->backupTo(QUrl::fromLocalFile(backup));
        QVERIFY(workspace.backup()->isBusy());
        QVERIFY(waitUntil([&] { return !workspace.backup()->isBusy(); }));
        QVERIFY(workspace.lock()->isSending()); // the backup did not wait for the generation
        // Three messages are the first prompt, its answer and the waiting prompt; the one image
        // belongs to the first answer.
        QCOMPARE(f.dialogs.notices.last(),
                 QStringLiteral("已备份到 backup.db：1 个会话、3 条消息、1 张图片。"));
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
        // The live store moves on to four messages, while the backup keeps three.
        QCOMPARE(awaitFuture(f.store->loadMessages(session)).size(), 4);

        // Restoring asks with what the backup holds, then replaces everything.
        workspace.sessionActions()->createSession();
        QVERIFY(waitUntil(
            [&] { return workspace.sessionList()->sessions().size() == 2 && !workspace.hasRunningFlows(); }));
        f.dialogs.confirmAnswers.enqueue(true);
        workspace.backup()->restoreFrom(QUrl::fromLocalFile(backup));
        QVERIFY(
            waitUntil([&] { return f.dialogs.notices.last().startsWith(QStringLiteral("已从备份恢复")); }));
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join('\n')));
        QVERIFY2(f.dialogs.questions.last().startsWith(
                     QStringLiteral("从备份恢复|将用备份“backup.db”中的 1 个会话、3 条消息、1 "
                                    "张图片替换当前全部本地数据（不会合并）。")),
                 qPrintable(f.dialogs.questions.last()));
        // The question counted three messages and this notice counts four: the restore adds an
        // answer to the prompt that was left without one.
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已从备份恢复：1 个会话、4 条消息、1 张图片。"));
        QCOMPARE(integrityOf(f.store->databasePath()), QStringLiteral("ok"));

        // The request in flight at the backup comes back answered as interrupted, and can be sent again.
        QCOMPARE(workspace.sessionList()->sessions().size(), 1);
        QCOMPARE(workspace.sessionList()->activeSession()->id, session);
        const QList<ChatMessage> shown = workspace.timeline()->messages();
        // Index 2 is the prompt after the first exchange. Taking it with mid gives an empty list,
        // not an assertion, if fewer messages came back.
        QCOMPARE(textsOf(shown).mid(2, 1), QStringList{"a harbour at dawn"});
        QCOMPARE(shown.back().deliveryState(), MessageDeliveryState::interrupted);
        // The harbour picture was finished after the backup, so the restored history holds the
        // lighthouse alone.
        QCOMPARE(workspace.historyList()->entries().size(), 1);
        QCOMPARE(titlesOf(awaitFuture(f.store->loadSessions())),
                 titlesOf(workspace.sessionList()->sessions()));
        QVERIFY(!QFile::exists(f.store->databasePath() + QStringLiteral(".before-restore")));

        m_service->setBehaviour({{"mode", "b64"}});
        // The retry takes the id of the interrupted answer, not of the prompt.
        workspace.sending()->retry(*shown.back().id());
        QVERIFY(waitUntil([&] { return workspace.historyList()->entries().size() == 2; }));
    }

    void damagedBackupIsRefusedBeforeAnyQuestion()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const QString damaged = f.dir.filePath(QStringLiteral("damaged.db"));
        awaitFuture(f.store->backupTo(damaged));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The first 4096 bytes stay as they are, so the file still begins with a SQLite header;
        // bytes 4096 to 16383 are overwritten.
        file.seek(4096);
        file.write(QByteArray(3 * 4096, '\x5a'));
        file.close();

        workspace.backup()->restoreFrom(QUrl::fromLocalFile(damaged));
        QVERIFY(waitUntil([&] { return !f.dialogs.errors.isEmpty(); }));
        QVERIFY2(f.dialogs.errors.last().startsWith(QStringLiteral("无法从备份恢复：备份文件已损坏")),
                 qPrintable(f.dialogs.errors.last()));
        QVERIFY(f.dialogs.questions.isEmpty());
        // The refused restore leaves the live data as it was: one prompt, one answer and one
        // history entry.
        QCOMPARE(
            textsOf(awaitFuture(f.store->loadMessages(workspace.sessionList()->activeSession()->id))).size(),
            2);
        QCOMPARE(workspace.historyList()->entries().size(), 1);
    }

    void restoreIsRefusedWhileGenerating()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        const QString backup = f.dir.filePath(QStringLiteral("backup.db"));
        awaitFuture(f.store->backupTo(backup));
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 3000}});
        workspace.draft()->setText(QStringLiteral("a harbour"));
        workspace.sending()->handleSend();
        // The restore must be tried while the lock is held; the three-second delay keeps the
        // generation open for the checks below.
        QVERIFY(waitUntil([&] { return workspace.lock()->isSending(); }));
        workspace.backup()->restoreFrom(QUrl::fromLocalFile(backup));
        // Checked without waiting: the refusal comes before restoreFrom returns.
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("当前正在生成图片，请稍后再从备份恢复。"));
        QVERIFY(f.dialogs.questions.isEmpty());
        workspace.lock()->stop();
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending(); }));
    }
};

QTEST_MAIN(TestBackupFlows)
#include "tst_backup_flows.moc"
