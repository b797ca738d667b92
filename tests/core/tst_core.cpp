#include "AsyncTestSupport.h"
#include "EventLoopWatchdog.h"
#include "FlowGroup.h"
#include "Lifetime.h"

#include <QLoggingCategory>
#include <QPromise>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCoreTest, "velora.coretest")

namespace {

/// An owner of flows, and what its flows did to it.
struct Owner
{
    QList<int> values;
    int failures = 0;
    Lifetime lifetime;
};

/// Records into `owner` what the guarded wait gave; `ended` says whether the flow ran past it.
QCoro::Task<> recordFlow(Owner *owner, QFuture<int> future, bool *ended)
{
    try {
        const int value = co_await owner->lifetime.guard(future);
        owner->values << value;
    } catch (const std::exception &) {
        ++owner->failures;
    }
    *ended = true;
}

QCoro::Task<> failingFlow(QFuture<void> wait)
{
    co_await wait;
    throw std::runtime_error("boom");
}

} // namespace

class TestCore : public QObject
{
    Q_OBJECT

private slots:
    void guardedWaitsEndWithTheirOwner_data()
    {
        QTest::addColumn<bool>("ownerStays");
        QTest::addColumn<bool>("fails");
        QTest::newRow("owner stays, value") << true << false;
        QTest::newRow("owner stays, failure") << true << true;
        QTest::newRow("owner gone, value") << false << false;
        QTest::newRow("owner gone, failure") << false << true;
    }
    void guardedWaitsEndWithTheirOwner()
    {
        QFETCH(bool, ownerStays);
        QFETCH(bool, fails);
        auto owner = std::make_unique<Owner>();
        Owner *seen = owner.get();
        QPromise<int> promise;
        promise.start();
        bool ended = false;
        FlowGroup flows(lcCoreTest());
        flows.start(recordFlow(owner.get(), promise.future(), &ended));
        QVERIFY(flows.isRunning());

        if (!ownerStays)
            owner.reset(); // a flow that touched it now would be a use after free (ASan sees it)
        if (fails)
            promise.setException(std::make_exception_ptr(std::runtime_error("refused")));
        else
            promise.addResult(7);
        promise.finish();
        QVERIFY(waitUntil([&] { return !flows.isRunning(); }));

        // Gone: the flow ends at the wait, neither its result nor its failure reaches it.
        QCOMPARE(ended, ownerStays);
        if (ownerStays) {
            QCOMPARE(seen->values, fails ? QList<int>{} : QList<int>{7});
            QCOMPARE(seen->failures, fails ? 1 : 0);
        }
    }

    void escapingExceptionsAreLogged()
    {
        FlowGroup flows(lcCoreTest());
        QPromise<void> wait;
        wait.start();
        flows.start(failingFlow(wait.future()));
        QTest::ignoreMessage(QtWarningMsg, "A flow ended with an exception nobody caught: boom");
        wait.finish();
        QVERIFY(waitUntil([&] { return !flows.isRunning(); }));
    }

    void callbacksStopWithTheirOwner()
    {
        auto owner = std::make_unique<Owner>();
        Owner *target = owner.get();
        QList<int> reported;
        const auto report = owner->lifetime.ifAlive([target, &reported](int value) {
            reported << value;
            target->values << value;
        });
        report(1);
        QCOMPARE(target->values, QList<int>{1});
        owner.reset();
        report(2); // must not touch the owner (the sanitizer build sees a touch)
        QCOMPARE(reported, QList<int>{1});
    }

    /// The responsiveness check the tests of off-thread work use: the same 600 ms of work leaves the loop
    /// turning when it runs on the pool, and is seen as a stall when it runs on the UI thread.
    void watchdogSeesAStalledLoop_data()
    {
        QTest::addColumn<bool>("onUiThread");
        QTest::newRow("work on the pool") << false;
        QTest::newRow("work on the UI thread") << true;
    }
    void watchdogSeesAStalledLoop()
    {
        QFETCH(bool, onUiThread);
        const auto work = [] {
            QThread::msleep(600);
            return 1;
        };
        EventLoopWatchdog watchdog;
        QPromise<int> promise;
        QFuture<int> done;
        if (onUiThread) {
            done = promise.future();
            QTimer::singleShot(0, [&] {
                promise.start();
                promise.addResult(work());
                promise.finish();
            });
        } else {
            done = QtConcurrent::run(work);
        }
        QCOMPARE(awaitFuture(done), 1);
        QCOMPARE(watchdog.responsive(), !onUiThread);
        if (onUiThread)
            QVERIFY2(watchdog.longestGapMs() >= 600, qPrintable(watchdog.verdict()));
    }
};

QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
