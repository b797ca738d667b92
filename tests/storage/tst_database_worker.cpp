/*
 * Checks the order in which a DatabaseWorker runs its jobs: those given to run() go first, in the
 * order queued, and those given to runWhenIdle() after them. Work still queued when the worker is
 * destroyed has to run too.
 */
#include "AsyncTestSupport.h"
#include "DatabaseWorker.h"

#include <QTest>

#include <future>
#include <mutex>

class TestDatabaseWorker : public QObject
{
    Q_OBJECT

private slots:
    void backgroundWorkWaitsForTheJobsQueuedMeanwhile()
    {
        DatabaseWorker worker;
        std::mutex mutex;
        QStringList order;
        // Called from the jobs, away from the test's thread, hence the lock.
        const auto note = [&](const QString &name) {
            std::lock_guard lock(mutex);
            order << name;
        };
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The first job holds the worker while the rest are queued, background work first.
        const QFuture<void> first = worker.run([&, released](SqliteDatabase &) {
            released.wait();
            note("first");
        });
        const QFuture<void> background = worker.runWhenIdle([&](SqliteDatabase &) { note("background"); });
        const QFuture<void> second = worker.run([&](SqliteDatabase &) { note("second"); });
        const QFuture<void> third = worker.run([&](SqliteDatabase &) { note("third"); });
        release.set_value();
        // Only the background job is awaited; the others must have finished by then.
        awaitFuture(background);
        QVERIFY(first.isFinished() && second.isFinished() && third.isFinished());
        QCOMPARE(order, QStringList({"first", "second", "third", "background"}));
    }

    void backgroundWorkStillQueuedRunsBeforeTheWorkerEnds()
    {
        bool ran = false;
        {
            // The inner scope destroys the worker before the flag is read.
            DatabaseWorker worker;
            worker.runWhenIdle([&](SqliteDatabase &) { ran = true; });
        }
        QVERIFY(ran);
    }
};

QTEST_GUILESS_MAIN(TestDatabaseWorker)
#include "tst_database_worker.moc"
