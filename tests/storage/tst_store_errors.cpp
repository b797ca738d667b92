// What the user reads when the database engine fails, and a lock held for a moment by another process.
#include "SqliteDatabase.h"
#include "StoreFixture.h"

#include <QFile>
#include <QTimer>

namespace {

/// Another process's connection to the same file.
struct OtherConnection
{
    // Null until the constructor has run; sqlite3_close() accepts null.
    sqlite3 *db = nullptr;

    // SQLite expects the file name in UTF-8. The converted bytes live until the call has returned,
    // which is long enough.
    explicit OtherConnection(const QString &path) { sqlite3_open(path.toUtf8().constData(), &db); }
    // Closing rolls back a transaction that is still open, so a lock taken through this connection
    // ends with the object at the latest.
    ~OtherConnection() { sqlite3_close(db); }
    void exec(const char *sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
};

} // namespace

// Works on two levels: one table checks the wording for given codes without any database, and the
// other tests provoke real failures to show that the engine's codes arrive at that wording.
class TestStoreErrors : public QObject
{
    Q_OBJECT

private slots:
    // The code alone picks the sentence; the engine's own text is only quoted at the end, next to
    // the code.
    void engineFailuresReadInTheUsersWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("locked by another process")
            << 5 << "database is locked"
            << "本地数据正被另一个程序占用，暂时无法读写。请关闭其他正在使用这份数据的 Velora "
               "窗口或程序后重试。（SQLite 5：database is locked）";
        QTest::newRow("disk full")
            << 13 << "database or disk is full"
            << "磁盘空间已满，本地数据无法保存。请清理磁盘空间后重试。（SQLite 13：database "
               "or disk is full）";
        // Codes 11 and 26 share one sentence and differ only in the quoted tail.
        QTest::newRow("damaged file") << 11 << "database disk image is malformed"
                                      << "本地数据文件已损坏或不是 Velora "
                                         "的数据文件，无法读取。请保留该文件（不要删除），并联系支持以尝试"
                                         "恢复。（SQLite 11：database disk image is malformed）";
        QTest::newRow("not a database") << 26 << "file is not a database"
                                        << "本地数据文件已损坏或不是 Velora "
                                           "的数据文件，无法读取。请保留该文件（不要删除），并联系支持以尝试"
                                           "恢复。（SQLite 26：file is not a database）";
        QTest::newRow("read-only file")
            << 8 << "attempt to write a readonly database"
            << "本地数据文件是只读的，更改无法保存。请检查数据文件及其所在文件夹的写入权限后重试。（SQLite "
               "8：attempt to write a readonly database）";
        // Extended codes (an I/O error while reading, 266) keep their primary code in the low byte.
        QTest::newRow("disk I/O error, extended code")
            << 266 << "disk I/O error"
            << "读写本地数据文件时发生磁盘错误。请检查磁盘或存储设备是否正常后重试。（SQLite 266：disk I/O "
               "error）";
        QTest::newRow("cannot open the file")
            << 14 << "unable to open database file"
            << "无法打开本地数据文件。请检查数据文件夹是否存在、是否可以写入。（SQLite 14：unable to open "
               "database file）";
        // A code without a sentence of its own gets the general one.
        QTest::newRow("anything else") << 1 << "no such table: messages"
                                       << "本地数据操作失败。请重试；如果问题持续出现，请联系支持。（SQLite "
                                          "1：no such table: messages）";
    }
    void engineFailuresReadInTheUsersWords()
    {
        QFETCH(int, code);
        QFETCH(QString, engine);
        QFETCH(QString, expected);
        // For 266 the low byte is 266 - 256 = 10, which selects the disk sentence. The quoted tail
        // and code() still show the full 266.
        const SqliteError error(code, engine);
        QCOMPARE(error.textForm(), expected);
        QCOMPARE(error.code(), code);
    }

    // Only the start of the sentence and the code are compared, so the engine may word its own
    // part differently.
    void realFailuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("code");
        QTest::newRow("a file that is not a database") << "not a database"
                                                       << "本地数据文件已损坏或不是 Velora 的数据文件"
                                                       << "（SQLite 26：";
        QTest::newRow("a damaged page") << "damaged page"
                                        << "本地数据文件已损坏或不是 Velora 的数据文件"
                                        << "（SQLite 11：";
        QTest::newRow("a lock held past the wait") << "lock held"
                                                   << "本地数据正被另一个程序占用"
                                                   << "（SQLite 5：";
    }
    void realFailuresReachTheCaller()
    {
        QFETCH(QString, situation);
        QFETCH(QString, start);
        QFETCH(QString, code);
        StoreFixture f;
        // Filled only in the lock case. Declared after the fixture, it is destroyed first and lets
        // go of the file before the fixture cleans up.
        std::optional<OtherConnection> other;
        QString error;
        if (situation == "not a database") {
            // The text has to be in place before the store first opens the path, so initialize()
            // is what meets it and fails.
            QFile file(f.path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("notes, not a database\n").repeated(300));
            file.close();
            error = VELORA_THROWN_TEXT(awaitFuture(f.store->initialize()));
        } else if (situation == "damaged page") {
            auto &store = f.open();
            for (int i = 0; i < 200; ++i)
                awaitFuture(store.createSession());
            // The table's root page is looked up, since its number depends on the schema.
            const int root =
                f.sql("SELECT rootpage FROM sqlite_master WHERE name = 'sessions'").front().toInt();
            const int pageSize = f.sql("PRAGMA page_size").front().toInt();
            auto &reopened = f.reopen(); // nothing of the table is cached when the page is spoiled
            QFile file(f.path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Pages are numbered from 1, so page n starts at (n - 1) * pageSize: page 5 of 4096
            // bytes begins at 16384.
            QVERIFY(file.seek(qint64(root - 1) * pageSize));
            // Just this page is spoiled. The file header stays whole, so the engine reports a
            // damaged database (11) and not a foreign file (26).
            file.write(QByteArray(pageSize, '\x7f'));
            file.close();
            error = VELORA_THROWN_TEXT(awaitFuture(reopened.loadSessions()));
        } else {
            auto &store = f.open();
            other.emplace(f.path);
            // EXCLUSIVE takes the lock at once, not at the first write. Nothing commits it, so the
            // store's wait can only run out. The await below gets three times the busy timeout, or
            // the test would give up before the store does.
            other->exec("BEGIN EXCLUSIVE");
            // Awaited to its end: the store gives up once its wait for the lock is over.
            error =
                VELORA_THROWN_TEXT(awaitFuture(store.createSession(), SqliteDatabase::kBusyTimeoutMs * 3));
        }
        QVERIFY2(error.startsWith(start), qPrintable(error));
        QVERIFY2(error.contains(code), qPrintable(error));
    }

    void aLockHeldForAMomentIsWaitedOut()
    {
        StoreFixture f;
        auto &store = f.open();
        // Another process writes for a moment (a second window, a backup tool reading the file).
        OtherConnection other(f.path);
        other.exec("BEGIN EXCLUSIVE");
        // The timer fires only while this thread's event loop runs, which awaitFuture has to
        // allow. The 300 ms must stay below the store's busy timeout.
        QTimer::singleShot(300, [&] { other.exec("COMMIT"); });
        const ChatSessionInfo session = awaitFuture(store.createSession());
        // Read from the file by SQL, to show that the delayed save was really carried out.
        QCOMPARE(f.sql(QStringLiteral("SELECT id FROM sessions")), QStringList{QString::number(session.id)});
    }
};

QTEST_GUILESS_MAIN(TestStoreErrors)
#include "tst_store_errors.moc"
