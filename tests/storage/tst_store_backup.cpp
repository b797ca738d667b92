/*
 * Takes a backup while writes are queued, puts one back over a changed store, and feeds damaged
 * files to the restore. Backups are judged as files, through SQL or a second LocalStorageService
 * opened on them, and the store is judged by its session titles and messages. The pictures come
 * from a repeatable generator, so expected bytes are made anew instead of being kept. A title
 * changed after the backup tells the current data from the copied data.
 */
#include "StoreFixture.h"

#include <QFile>
#include <QFutureWatcher>
#include <QTest>

#include <atomic>

namespace {

/// A bot message with an image of about `kilobytes` of incompressible bytes.
ChatMessage imageMessage(const QString &text, int kilobytes)
{
    // The bytes start out undefined, which is fine only because the loop below writes every one of
    // them.
    QByteArray bytes(kilobytes * 1024, Qt::Uninitialized);
    // The seed depends on the length of the text alone. The same text and size therefore give the
    // same bytes on every call, while "before 1" and "before 2" share theirs. The state must not
    // start at zero, or the shifts and XORs would yield nothing but zeros.
    quint32 state = 2463534242u ^ quint32(text.size());
    for (char &byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return ChatMessage(
        {.text = text,
         .role = Role::bot,
         .generatedImages = {GeneratedImageAsset::fromBytes(bytes, text + ".png", "image/png")}});
}

// The order is that of loadSessions(), and each call reads the store again.
QStringList sessionTitles(LocalStorageService &store)
{
    QStringList titles;
    for (const ChatSessionInfo &session : awaitFuture(store.loadSessions()))
        titles << session.title;
    return titles;
}

} // namespace

/// A copy of the store taken while it works, and putting one back.
class tst_store_backup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupTakenWhileTheStoreWritesIsWholeAndComplete()
    {
        StoreFixture f;
        LocalStorageService &store = f.open();
        const ChatSessionInfo session = awaitFuture(store.createSession());
        // Twelve images of 300 KB make about 3.5 MB, so the copy still has work to do when the
        // writes below are queued.
        for (int i = 0; i < 12; ++i)
            awaitFuture(store.saveMessage(imageMessage(QStringLiteral("before %1").arg(i), 300), session.id));

        const QString target = f.dir.filePath(QStringLiteral("backup.db"));
        // Not awaited here: the copy has to be under way while the writes are queued.
        QFuture<StoreContents> backup = store.backupTo(target);
        QList<int> progress;
        QFutureWatcher<StoreContents> watcher;
        // Connected before setFuture(), so that no early progress value is missed. The slot runs
        // on this thread, so a plain list will do.
        connect(&watcher, &QFutureWatcher<StoreContents>::progressValueChanged, this,
                [&](int value) { progress << value; });
        watcher.setFuture(backup);
        // Queued at once behind the backup's first step: they run between its steps, and the copy takes them
        // in. Each notes, on the store's thread as it ends, whether the copy had ended before it (the writes
        // must not wait for the whole copy) and whether a copy stood under the final name meanwhile.
        std::atomic<int> writesAfterTheCopy = 0;
        // Atomic because the continuations count on the store's thread while this thread reads the
        // totals.
        std::atomic<int> halfCopiesSeen = 0;
        QList<QFuture<void>> writes;
        for (int i = 0; i < 3; ++i)
            writes << store.saveMessage(imageMessage(QStringLiteral("during %1").arg(i), 50), session.id)
                          .then(QtFuture::Launch::Sync, [&, backup](const ChatMessage &) {
                              if (backup.isFinished())
                                  ++writesAfterTheCopy;
                              else if (QFile::exists(target))
                                  ++halfCopiesSeen;
                          });
        // The continuations hold the counters and the target path by reference. All writes have to
        // end before the first check, since a failing check leaves the function.
        for (const QFuture<void> &write : writes)
            awaitFuture(write);
        QCOMPARE(writesAfterTheCopy.load(), 0);
        QCOMPARE(halfCopiesSeen.load(), 0);
        const StoreContents contents = awaitFuture(backup);
        // The last progress value arrives through this thread's event loop and may come later than
        // the end of the future, hence the wait.
        QVERIFY(waitUntil(
            [&] { return !progress.isEmpty() && progress.last() == LocalStorageService::kProgressRange; }));
        QVERIFY(progress.first() <
                LocalStorageService::kProgressRange); // shown on its way, not only at its end
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));

        // One session, 12 + 3 = 15 messages and one image for each. The extra parentheses keep the
        // macro from splitting its arguments at the commas in the braces.
        QCOMPARE(contents, (StoreContents{1, 15, 15}));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QCOMPARE(querySql(target, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
        // A second service on the copy shows that the backup works as a store in its own right,
        // and not only as a sound database file.
        LocalStorageService copy(target);
        awaitFuture(copy.initialize());
        const QList<ChatMessage> messages = awaitFuture(copy.loadMessages(session.id));
        QCOMPARE(messages.size(), 15);
        QCOMPARE(messages.back().text(), QStringLiteral("during 2"));
        const GeneratedImageAsset &copied = messages.back().generatedImages().front();
        QVERIFY(copied.storedId());
        // The same text and size rebuild the very bytes saved above, so this compares the whole
        // picture and not just its presence.
        QCOMPARE(awaitFuture(copy.loadGeneratedImageBytes(*copied.storedId())),
                 imageMessage(QStringLiteral("during 2"), 50).generatedImages().front().imageBytes());
    }

    void restoreReplacesTheWholeStore()
    {
        StoreFixture f;
        LocalStorageService &store = f.open();
        const ChatSessionInfo kept = awaitFuture(store.createSession());
        awaitFuture(store.renameSession(kept.id, QStringLiteral("备份里的会话")));
        awaitFuture(store.saveMessage(imageMessage(QStringLiteral("kept"), 20), kept.id));
        const QString backup = f.dir.filePath(QStringLiteral("backup.db"));
        awaitFuture(store.backupTo(backup));

        // What follows exists only in the current store, and the restore has to make it disappear.
        const ChatSessionInfo later = awaitFuture(store.createSession());
        awaitFuture(store.renameSession(later.id, QStringLiteral("之后的会话")));
        awaitFuture(store.saveMessage(imageMessage(QStringLiteral("later"), 20), later.id));

        const QString keptCopy = f.path + QStringLiteral(".before-restore");
        const StoreContents restored = awaitFuture(store.restoreFrom(backup, keptCopy));
        // The result counts what came out of the backup. The store itself held two of each just
        // before.
        QCOMPARE(restored, (StoreContents{1, 1, 1}));
        QCOMPARE(sessionTitles(store), QStringList{"备份里的会话"}); // replaced, not merged
        QCOMPARE(awaitFuture(store.loadMessages(kept.id)).front().text(), QStringLiteral("kept"));
        QVERIFY(!QFile::exists(keptCopy)); // kept only until the restore succeeded
        // Opened anew to show that the replacement reached the file and not only the running
        // store.
        QCOMPARE(sessionTitles(f.reopen()), QStringList{"备份里的会话"});
    }

    void damagedBackupIsRefusedAndTheStoreStays_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("pages overwritten") << "overwrite"
                                           << "备份文件已损坏";
        QTest::newRow("cut in half") << "truncate"
                                     << "";
        QTest::newRow("not a database") << "text"
                                        << "无法读取备份文件";
        // The 6 in the text is Schema::kVersion + 1, so this row has to change whenever the schema
        // version is raised.
        QTest::newRow("from a newer release") << "newer"
                                              << "备份文件来自更新版本的 Velora（数据版本 6）";
        // This file is a valid database with a version number the store could accept; only its
        // tables give it away.
        QTest::newRow("another program's database") << "foreign"
                                                    << "这不是 Velora 的备份文件";
        QTest::newRow("missing") << "missing"
                                 << "找不到备份文件";
    }

    void damagedBackupIsRefusedAndTheStoreStays()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        StoreFixture f;
        LocalStorageService &store = f.open();
        const ChatSessionInfo session = awaitFuture(store.createSession());
        awaitFuture(store.renameSession(session.id, QStringLiteral("当前会话")));
        for (int i = 0; i < 4; ++i)
            awaitFuture(store.saveMessage(imageMessage(QStringLiteral("m%1").arg(i), 40), session.id));
        const QString backup = f.dir.filePath(QStringLiteral("backup.db"));
        awaitFuture(store.backupTo(backup));
        // Makes the store differ from its backup, so a restore that went through in spite of the
        // damage would show in the title.
        awaitFuture(store.renameSession(session.id, QStringLiteral("备份之后改的名")));

        QFile file(backup);
        if (damage == QLatin1String("overwrite")) {
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The pages of the tables' roots and first leaves.
            file.seek(4096);
            // Bytes 4096 to 16383 are spoiled. The start of the file with its SQLite header stays,
            // so it still looks like a database and the damage has to be found further in.
            file.write(QByteArray(3 * 4096, '\x5a'));
        } else if (damage == QLatin1String("truncate")) {
            QVERIFY(file.resize(file.size() / 2));
        } else if (damage == QLatin1String("text")) {
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray("这不是数据库\n").repeated(400));
        } else if (damage == QLatin1String("newer")) {
            execSql(backup, QStringLiteral("PRAGMA user_version = %1").arg(Schema::kVersion + 1));
        } else if (damage == QLatin1String("foreign")) {
            // The good backup must go first, or the SQL below would add its table to it instead of
            // creating a fresh database.
            QVERIFY(file.remove());
            execSql(backup, QStringLiteral("CREATE TABLE notes (text TEXT); PRAGMA user_version = 1"));
        } else {
            QVERIFY(file.remove());
        }
        // Closing writes out what QFile still buffers, so the store sees the damage in full.
        file.close();

        const QString keptCopy = f.path + QStringLiteral(".before-restore");
        // Inspecting and restoring must refuse with the same words, so that a user who checks a
        // file first is told the same as one who restores at once.
        const QString inspected = VELORA_THROWN_TEXT(awaitFuture(store.inspectBackup(backup)));
        const QString refused = VELORA_THROWN_TEXT(awaitFuture(store.restoreFrom(backup, keptCopy)));
        QCOMPARE(refused, inspected);
        QVERIFY2(refused.contains(message) && refused.endsWith(QStringLiteral("未做任何更改。")),
                 qPrintable(refused));
        QCOMPARE(sessionTitles(store), QStringList{"备份之后改的名"});
        QCOMPARE(awaitFuture(store.loadMessages(session.id)).size(), 4);
        QVERIFY(!QFile::exists(keptCopy));
        QCOMPARE(f.sql(QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
    }
};

QTEST_GUILESS_MAIN(tst_store_backup)
#include "tst_store_backup.moc"
