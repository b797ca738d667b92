/*
 * Checks the queue that decides when generation jobs may start. A test joins jobs and keeps the
 * Place each join returns; that place carries the job's turn future and stop flag, and its slot is
 * given back when it leaves or is destroyed. The helpers turn these futures and the queue's rows
 * into short strings, so a whole queue can be compared in one line. Order matters throughout: jobs
 * start in the order they joined, and the places must stay alive for as long as their jobs should
 * count.
 */
#include "AsyncTestSupport.h"
#include "GenerationQueue.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

namespace {

using Place = GenerationQueue::Place;

/// `count` jobs joined in session 1, prompts "p1", "p2", …
std::vector<Place> joinJobs(GenerationQueue &queue, int count)
{
    std::vector<Place> places;
    // The ids run from 1 to `count`. join() returns an empty optional when it refuses a job, and
    // it is dereferenced unchecked here, so call this with at most kMaxJobs on a queue that holds
    // none of these ids.
    for (int i = 1; i <= count; ++i)
        places.push_back(*queue.join(quint64(i), 1, QStringLiteral("p%1").arg(i)));
    return places;
}

/// How the turn of `place` ended: "started", "left" (LeftQueue), "stopped" (GenerationStopped), "waiting".
QString turnOf(const Place &place)
{
    // Checked first because waitForFinished() below would block on a turn that has not come.
    if (!place.turn().isFinished())
        return QStringLiteral("waiting");
    try {
        // A finished future rethrows its stored exception here, which is how a job taken out is
        // told from one that started. The place is const, so the wait runs on a copy; copies of a
        // QFuture share one state.
        QFuture<void>(place.turn()).waitForFinished();
    } catch (const LeftQueue &) {
        return QStringLiteral("left");
    } catch (const GenerationStopped &) {
        return QStringLiteral("stopped");
    }
    return QStringLiteral("started");
}

/// The turns of `places`, in order.
QStringList turnsOf(const std::vector<Place> &places)
{
    QStringList turns;
    for (const Place &place : places)
        turns << turnOf(place);
    return turns;
}

/// Each row as the strip reads it: "prompt:running" or "prompt:#position".
QStringList rowsOf(const GenerationQueue &queue)
{
    QStringList rows;
    for (int row = 0; row < queue.rowCount(); ++row) {
        const QModelIndex index = queue.index(row);
        // A job waiting to retry also reads as "running", because it keeps its slot. Positions
        // count waiting jobs only, from 1.
        rows << index.data(GenerationQueue::PromptRole).toString() + u':' +
                    (index.data(GenerationQueue::IsRunningRole).toBool()
                         ? QStringLiteral("running")
                         : u'#' + index.data(GenerationQueue::PositionRole).toString());
    }
    return rows;
}

} // namespace

class TestGenerationQueue : public QObject
{
    Q_OBJECT

private slots:
    void jobsStartInOrderUpToTheConcurrency_data()
    {
        QTest::addColumn<int>("concurrency");
        QTest::addColumn<QStringList>("turns");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("one at a time")
            << 1 << QStringList{"started", "waiting", "waiting", "waiting"}
            << QStringList{"", "排队中 · 第 1 个", "排队中 · 第 2 个", "排队中 · 第 3 个"};
        QTest::newRow("two") << 2 << QStringList{"started", "started", "waiting", "waiting"}
                             << QStringList{"", "", "排队中 · 第 1 个", "排队中 · 第 2 个"};
        QTest::newRow("four") << 4 << QStringList{"started", "started", "started", "started"}
                              << QStringList{"", "", "", ""};
        QTest::newRow("held to four")
            << 9 << QStringList{"started", "started", "started", "started"} << QStringList{"", "", "", ""};
        QTest::newRow("held to one") << 0 << QStringList{"started", "waiting", "waiting", "waiting"}
                                     << QStringList{"", "排队中 · 第 1 个", "排队中 · 第 2 个",
                                                    "排队中 · 第 3 个"};
    }
    void jobsStartInOrderUpToTheConcurrency()
    {
        QFETCH(int, concurrency);
        GenerationQueue queue;
        // Values outside 1 to 4 are pulled to the nearest end: the rows below give 9 and expect
        // four started, and give 0 and expect one.
        queue.setConcurrency(concurrency);
        const std::vector<Place> places = joinJobs(queue, 4);
        QTEST(turnsOf(places), "turns");
        QStringList texts;
        // A started job has an empty status text; only waiting ones show a position.
        for (const Place &place : places)
            texts << queue.statusText(place.id());
        QTEST(texts, "texts");
    }

    void aPlaceLetGoStartsTheNextInOrder()
    {
        GenerationQueue queue;
        // No concurrency is set here, so this also pins the default of one job at a time.
        std::vector<Place> places = joinJobs(queue, 3);
        QCOMPARE(rowsOf(queue), (QStringList{"p1:running", "p2:#1", "p3:#2"}));
        places[0].leave(); // the first job's flow ended, however it ended
        QCOMPARE(turnsOf(places).mid(1), (QStringList{"started", "waiting"}));
        QCOMPARE(rowsOf(queue), (QStringList{"p2:running", "p3:#1"}));
        {
            // The move leaves places[1] empty in the vector, so the slot must be freed exactly
            // once, by `moved` at the closing brace.
            Place moved = std::move(places[1]);
        } // a place moved on ends where it ends
        QCOMPARE(rowsOf(queue), QStringList{"p3:running"});
        QCOMPARE(turnOf(places[2]), QStringLiteral("started"));
    }

    void moreAtOnceStartsWaitingJobsAtOnceAndFewerLetsRunningOnesFinish()
    {
        GenerationQueue queue;
        std::vector<Place> places = joinJobs(queue, 4);
        queue.setConcurrency(3);
        QCOMPARE(turnsOf(places), (QStringList{"started", "started", "started", "waiting"}));
        queue.setConcurrency(1);
        QCOMPARE(queue.runningCount(), 3); // nothing running is stopped
        // Three run while the limit is now 1. Two leaving brings the count down to 1, which still
        // fills the limit; only the third departure lets job 4 start.
        places[0].leave();
        places[1].leave();
        QCOMPARE(turnOf(places[3]), QStringLiteral("waiting")); // one still runs: the one place is taken
        places[2].leave();
        QCOMPARE(turnOf(places[3]), QStringLiteral("started"));
    }

    void aWaitingJobTakenOutSendsNothingAndTheOthersMoveUp()
    {
        GenerationQueue queue;
        std::vector<Place> places = joinJobs(queue, 4);
        QVERIFY(!queue.remove(places[0].id())); // a running one is stopped, not removed
        QVERIFY(queue.remove(places[2].id()));
        QCOMPARE(turnsOf(places), (QStringList{"started", "waiting", "left", "waiting"}));
        QCOMPARE(rowsOf(queue), (QStringList{"p1:running", "p2:#1", "p4:#2"}));
        QCOMPARE(queue.statusText(places[3].id()), QStringLiteral("排队中 · 第 2 个"));
        // Job 3 gave up its spot when it was removed, so leaving must not free a second one: of
        // jobs 2 and 4, only job 2 starts once job 1 leaves.
        places[2].leave(); // its flow ends after learning it: nothing else moves
        places[0].leave();
        QCOMPARE(turnsOf(places), (QStringList{"started", "started", "left", "waiting"}));
        QVERIFY(!queue.remove(places[2].id()));
    }

    void stopsReachTheirOwnJob()
    {
        GenerationQueue queue;
        // Set before joining, so jobs 1 to 3 start at once and job 4 waits.
        queue.setConcurrency(3);
        std::vector<Place> places = joinJobs(queue, 4);
        queue.stopLatest(); // the composer's stop and Escape: the last one that started
        QCOMPARE(places[2].stop().isStopped(), true);
        QCOMPARE(places[0].stop().isStopped() || places[1].stop().isStopped(), false);
        // Job 3 still counts as running but is already stopped, so this call has to skip it and
        // reach job 2.
        queue.stopLatest(); // the stopped one ends soon; the next stop goes to the one before
        QCOMPARE(places[1].stop().isStopped(), true);
        queue.stop(places[3].id()); // a waiting one is taken out
        QCOMPARE(turnOf(places[3]), QStringLiteral("left"));
        QCOMPARE(places[0].stop().isStopped(), false);
        QCOMPARE(queue.runningCount(), 3); // stopped jobs keep their places until their flows end
    }

    void jobsOfASessionStopTogether()
    {
        GenerationQueue queue;
        queue.setConcurrency(2);
        std::vector<Place> places;
        // With two slots, jobs 1 (session 1) and 2 (session 2) start; jobs 3, 4 and 5 wait.
        for (const qint64 session : {1, 2, 1, 2, 1})
            places.push_back(*queue.join(places.size() + 1, session, QStringLiteral("p")));
        QCOMPARE(queue.jobsInSession(1), 3);
        // The count covers both kinds of stop: job 1 is running and gets its stop flag, while jobs
        // 3 and 5 are waiting and are taken out.
        QCOMPARE(queue.stopSession(1), 3);
        QCOMPARE(places[0].stop().isStopped(), true);
        QCOMPARE(turnsOf(places), (QStringList{"started", "started", "left", "waiting", "left"}));
        QCOMPARE(places[1].stop().isStopped(), false);
        QCOMPARE(queue.jobsInSession(1), 1); // the running one until its flow ends
        // Jobs 3 and 5 are gone, so the freed slot goes straight to job 4 of session 2.
        places[0].leave();
        QCOMPARE(turnOf(places[3]), QStringLiteral("started"));
        QCOMPARE(queue.stopAll(), 2);
        QVERIFY(places[1].stop().isStopped() && places[3].stop().isStopped());
    }

    void aRateLimitedJobWaitsInItsPlaceUpToThreeTimes()
    {
        GenerationQueue queue;
        std::vector<Place> places = joinJobs(queue, 2);
        QElapsedTimer clock;
        clock.start();
        // First of the three retries. The job stays at the head of the queue and holds its slot
        // while it waits.
        std::optional<QFuture<void>> wait = places[0].retryAfter(1s);
        QVERIFY(wait);
        const GenerationQueue::Job *job = queue.find(places[0].id());
        QCOMPARE(job->state, GenerationQueue::State::waitingToRetry);
        // The second argument stands in for the current time, so the countdown is checked without
        // waiting for it. Part seconds round up: 200 ms left still shows 1 second.
        QCOMPARE(queue.statusText(places[0].id(), job->retryAt.addSecs(-12)),
                 QStringLiteral("接口限流，12 秒后重试"));
        QCOMPARE(queue.statusText(places[0].id(), job->retryAt.addMSecs(-200)),
                 QStringLiteral("接口限流，1 秒后重试"));
        QCOMPARE(turnOf(places[1]), QStringLiteral("waiting")); // the others keep their turn
        QCOMPARE(rowsOf(queue), (QStringList{"p1:running", "p2:#1"}));
        awaitFuture(*wait);
        // The bound is below the full second so that a timer firing slightly early does not fail
        // the test.
        QVERIFY(clock.elapsed() >= 900);
        QCOMPARE(queue.find(places[0].id())->state, GenerationQueue::State::running);
        QVERIFY(queue.statusText(places[0].id()).isEmpty());
        QVERIFY(places[0].retryAfter(0s));
        // A refusal like this uses up no try, since the call after the next wait is still accepted
        // as the third.
        QVERIFY(places[0].retryAfter(0s) == std::nullopt); // still waiting: not running
        QVERIFY(
            waitUntil([&] { return queue.find(places[0].id())->state == GenerationQueue::State::running; }));
        QVERIFY(places[0].retryAfter(0s));
        QVERIFY(
            waitUntil([&] { return queue.find(places[0].id())->state == GenerationQueue::State::running; }));
        QVERIFY(places[0].retryAfter(0s) == std::nullopt); // three tries after the first: the job fails
    }

    void aStopEndsTheWaitBeforeARetry()
    {
        GenerationQueue queue;
        std::vector<Place> places = joinJobs(queue, 1);
        // The wait is far longer than the test, so it can only be finished below because the stop
        // ended it.
        const QFuture<void> wait = *places[0].retryAfter(60s);
        queue.stopLatest();
        QVERIFY(wait.isFinished());
        // The turn was granted before the stop and stays granted; the stop is reported through the
        // retry future, which throws.
        QCOMPARE(turnOf(places[0]), QStringLiteral("started"));
        QCOMPARE(VELORA_THROWN_TEXT(QFuture<void>(wait).waitForFinished()), QStringLiteral("已停止生成。"));
        QVERIFY(places[0].retryAfter(1s) == std::nullopt);
    }

    void theQueueHasALimit()
    {
        GenerationQueue queue;
        std::vector<Place> places = joinJobs(queue, GenerationQueue::kMaxJobs);
        // Id 100 is not in use, so the limit alone causes this refusal.
        QVERIFY(queue.join(100, 1, QStringLiteral("one more")) == std::nullopt);
        QCOMPARE(GenerationQueue::fullText(),
                 QStringLiteral("排队的生成已达 20 个，请等前面的完成后再发送。"));
        places.back().leave();
        // Kept in a variable because the place would give its slot back as soon as it was
        // destroyed.
        const std::optional<Place> more = queue.join(100, 1, QStringLiteral("one more"));
        QVERIFY(more);
        QVERIFY(queue.join(100, 1, QStringLiteral("the same job again")) == std::nullopt);
    }

    void aPlaceOutlivingItsQueueEndsQuietly()
    {
        // Held by pointer so that the queue can be destroyed before the places made from it.
        auto queue = std::make_unique<GenerationQueue>();
        std::vector<Place> places = joinJobs(*queue, 2);
        queue.reset();
        QCOMPARE(turnOf(places[1]), QStringLiteral("left"));
        // Runs the places' destructors with the queue gone, so they must cope without reaching
        // into it.
        places.clear();
    }

    void theStoredSettingIsReadSafely_data()
    {
        QTest::addColumn<QString>("stored"); // null: none stored
        QTest::addColumn<int>("concurrency");
        QTest::newRow("none") << QString() << 1;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("4") << "4" << 4;
        // Unlike setConcurrency(), which pulls 9 down to 4, a stored value out of range falls back
        // to 1.
        QTest::newRow("5") << "5" << 1;
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("text") << "two" << 1;
    }
    void theStoredSettingIsReadSafely()
    {
        QFETCH(QString, stored);
        // A null QString stands for "nothing stored", because a data column cannot hold an
        // optional directly.
        QTEST(GenerationQueue::parseConcurrency(stored.isNull() ? std::nullopt : std::optional(stored)),
              "concurrency");
    }
};

// The tests need an event loop for the retry timers but no GUI. The include that follows brings in
// the moc output a Q_OBJECT class in a .cpp file needs.
QTEST_GUILESS_MAIN(TestGenerationQueue)
#include "tst_generation_queue.moc"
