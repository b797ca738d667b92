/*
 * Starts a separate writer process on the store's file, kills it in the middle of its work and
 * checks what is left. The ids it prints stand for finished saves: each must be found in the
 * database, which may hold more.
 */
#include "StoreFixture.h"

#include <QProcess>

#include <csignal>

class TestStoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesAnIntactDatabase()
    {
        StoreFixture f;
        QProcess writer;
        writer.start(QStringLiteral(CRASH_WRITER_PATH), {f.path});
        QVERIFY(writer.waitForStarted());
        QStringList savedIds;
        QVERIFY(waitUntil([&] {
            while (writer.canReadLine())
                savedIds << QString::fromLatin1(writer.readLine()).trimmed();
            return savedIds.size() >= 40;
        }));
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();
        // Lines printed just before the kill can still sit in the pipe, and they count as promised
        // saves too.
        while (writer.canReadLine())
            savedIds << QString::fromLatin1(writer.readLine()).trimmed();

        QCOMPARE(f.sql("PRAGMA integrity_check"), QStringList{"ok"});
        const QStringList stored = f.sql("SELECT id FROM messages ORDER BY id");
        for (const QString &id : savedIds)
            QVERIFY2(stored.contains(id), qPrintable("lost message " + id));
        // Every stored message has both of its images: no half-written save survived.
        QCOMPARE(f.sql("SELECT count(*) FROM messages m WHERE (SELECT count(*) FROM generated_images g "
                       "WHERE g.message_id = m.id) != 2"),
                 QStringList{"0"});
        // And the store opens it again.
        auto &store = f.open();
        // The writer's single session comes first in the list, and its count must agree with the
        // rows found by SQL.
        QCOMPARE(awaitFuture(store.loadSessions()).front().messageCount, stored.size());
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_store_crash.moc"
