/*
 * Runs workspaces against an image service process and checks what the generation queue does with
 * several prompts. A prompt goes from the draft through sending into the queue, whose jobs call
 * the service, and the answers come back to the timeline and the store. Tests set the service's
 * behaviour first, often with a delay that keeps a job in flight while others queue up. They then
 * compare the queue's jobs, the requests the service recorded and the messages, polling for states
 * because the work is asynchronous.
 */
#include "WorkspaceFixture.h"

#include "GenerationQueue.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

using Json = nlohmann::ordered_json;

namespace {

QStringList textsOf(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const ChatMessage &message : messages)
        texts << (message.deliveryState() == MessageDeliveryState::pending ? QStringLiteral("<placeholder>")
                                                                           : message.text());
    return texts;
}

/// The prompts the service received, in order: the first line of each, without the requirements line.
QStringList promptsSent(ImageServiceProcess &service)
{
    QStringList prompts;
    // Lists attempts rather than prompts: a job that is refused and tried again appears once for
    // each try.
    for (const Json &request : service.requests()) {
        const Json &body = request["json"];
        prompts << QString::fromStdString(body.value("prompt", std::string())).section(u'\n', 0, 0);
    }
    return prompts;
}

/// The ids of the jobs, oldest first.
QList<quint64> jobIds(const GenerationQueue &queue)
{
    QList<quint64> ids;
    for (const GenerationQueue::Job &job : queue.jobs())
        ids << job.id;
    return ids;
}

} // namespace

/// Generations queued while others run: their order, how many run at once, stopping and removing one,
/// sessions, rate limits and what an end of the application leaves.
class TestQueueFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

    /// Types `prompt` and sends it.
    static void send(ChatWorkspace &workspace, const QString &prompt)
    {
        // The job joins the queue only later, through the event loop, so tests wait for the queue
        // to grow before they type the next prompt.
        workspace.draft()->setText(prompt);
        workspace.sending()->handleSend();
    }

    /// Waits until the queue holds `count` jobs (the user message of the last one stored).
    static bool queued(ChatWorkspace &workspace, int count)
    {
        // The count must match exactly, so a job that finishes too early makes this time out; the
        // service's delay has to outlast the sending of the prompts.
        return waitUntil([&] { return workspace.queue()->rowCount() == count; });
    }

    static bool allDone(ChatWorkspace &workspace)
    {
        // Stopped and failed jobs count as done too, so callers check the messages or requests
        // afterwards.
        return waitUntil([&] { return !workspace.lock()->isSending() && !workspace.hasRunningFlows(); });
    }

private slots:
    // One service process is shared by the tests, so each of them sets the behaviour it needs
    // before its first prompt and must not rely on what an earlier test left.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void aPromptSentWhileOneRunsWaitsItsTurnAndBothAreAnswered()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        const qint64 session = w.sessionList()->activeSession()->id;
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 800}});
        send(w, QStringLiteral("灯塔"));
        QVERIFY(queued(w, 1));
        send(w, QStringLiteral("雪山"));
        QVERIFY(queued(w, 2));
        QVERIFY(f.dialogs.notices.isEmpty()); // nothing refused
        QCOMPARE(textsOf(w.timeline()->messages()),
                 QStringList({"灯塔", "<placeholder>", "雪山", "<placeholder>"}));
        const QList<quint64> ids = jobIds(*w.queue());
        QCOMPARE(w.queue()->statusText(ids[1]), QStringLiteral("排队中 · 第 1 个"));
        QVERIFY(w.queue()->statusText(ids[0]).isEmpty()); // running: the placeholder shows its time
        QCOMPARE(w.timeline()->model()->index(3).data(MessageListModel::JobIdRole).toULongLong(), ids[1]);
        QVERIFY(allDone(w));

        QCOMPARE(promptsSent(*m_service), QStringList({"灯塔", "雪山"}));
        QCOMPARE(m_service->flight()["maxInFlight"].get<int>(), 1); // one at a time by default
        QCOMPARE(textsOf(w.timeline()->messages()),
                 QStringList({"灯塔", "已完成图片生成，共 1 张。", "雪山", "已完成图片生成，共 1 张。"}));
        // Each answer is stored with pictures for its own prompt.
        QStringList answered;
        for (const ChatMessage &stored : awaitFuture(f.store->loadMessages(session))) {
            if (stored.role() != Role::bot || stored.generatedImages().isEmpty())
                continue;
            // Follows the stored links from an answer back to its request and on to the user
            // message, so pictures filed under the wrong prompt show up even when the texts on
            // screen look right.
            const auto request = awaitFuture(f.store->loadRequestForAnswer(*stored.id()));
            QVERIFY(request && request->userMessageId);
            const auto users = awaitFuture(f.store->loadMessages(session));
            const auto user = std::find_if(users.cbegin(), users.cend(), [&](const ChatMessage &m) {
                return m.id() == request->userMessageId;
            });
            QVERIFY(user != users.cend());
            QCOMPARE(user->text(), request->prompt);
            answered << request->prompt;
        }
        QCOMPARE(answered, QStringList({"灯塔", "雪山"}));
    }

    void twoAtOnceAreReallyInFlightTogether()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        w.queue()->setConcurrency(2);
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 1500}});
        for (const char *prompt : {"一", "二", "三"}) {
            send(w, QString::fromUtf8(prompt));
            // rowCount() is read after send() has returned but before the new job joins, so with
            // one job queued this waits for 2. If jobs joined the queue inside send(), the wait
            // would be for one too many.
            QVERIFY(queued(w, int(w.queue()->rowCount() + 1)));
        }
        QVERIFY(waitUntil([&] { return m_service->flight()["inFlight"] == 2; }));
        // The place counts waiting jobs and leaves out running ones: third in the queue, first in
        // line.
        QCOMPARE(w.queue()->statusText(jobIds(*w.queue())[2]), QStringLiteral("排队中 · 第 1 个"));
        QVERIFY(allDone(w));
        QCOMPARE(m_service->flight()["maxInFlight"].get<int>(), 2); // never the third beside them
        QCOMPARE(promptsSent(*m_service), QStringList({"一", "二", "三"}));
    }

    void stoppingOneLeavesTheOthersRunning()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        w.queue()->setConcurrency(2);
        // Answers are held back for a minute, so within this test a job ends by being stopped and
        // not by completing.
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 60000}});
        send(w, QStringLiteral("一"));
        QVERIFY(queued(w, 1));
        send(w, QStringLiteral("二"));
        QVERIFY(waitUntil([&] { return m_service->flight()["inFlight"] == 2; }));
        const QList<quint64> ids = jobIds(*w.queue());
        w.queue()->stop(ids[0]); // the placeholder's own stop
        QVERIFY(waitUntil([&] { return w.queue()->rowCount() == 1; }));
        // It is not enough that the queue lets go of the job: the service must also see the
        // request end, or the generation would go on there.
        QVERIFY(waitUntil([&] { return m_service->flight()["inFlight"] == 1; }));
        QCOMPARE(w.queue()->jobs().front().id, ids[1]);
        QCOMPARE(textsOf(w.timeline()->messages()),
                 QStringList({"一", "已停止生成。", "二", "<placeholder>"}));
        // The composer's stop (and Escape) stops the last one that started.
        w.lock()->stop();
        QVERIFY(allDone(w));
        QCOMPARE(textsOf(w.timeline()->messages()),
                 QStringList({"一", "已停止生成。", "二", "已停止生成。"}));
    }

    void aWaitingJobTakenOutSendsNothing()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 1000}});
        for (const char *prompt : {"一", "二", "三"}) {
            send(w, QString::fromUtf8(prompt));
            QVERIFY(queued(w, int(w.queue()->rowCount() + 1)));
        }
        QVERIFY(w.queue()->remove(jobIds(*w.queue())[1]));
        // remove() takes effect at once: index 1 is now the third prompt, which has moved up to
        // first in line.
        QCOMPARE(w.queue()->statusText(jobIds(*w.queue())[1]), QStringLiteral("排队中 · 第 1 个"));
        QVERIFY(allDone(w));
        QCOMPARE(promptsSent(*m_service), QStringList({"一", "三"}));
        QCOMPARE(textsOf(w.timeline()->messages()),
                 QStringList({"一", "已完成图片生成，共 1 张。", "二", "已从队列中移除，未发送。", "三",
                              "已完成图片生成，共 1 张。"}));
        // The prompt taken out can still be sent again.
        QVERIFY(w.timeline()->model()->index(3).data(MessageListModel::CanRetryRole).toBool());
    }

    void jobsOfTwoSessionsLandInTheirOwnSessions()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        const qint64 first = w.sessionList()->activeSession()->id;
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 1000}});
        send(w, QStringLiteral("灯塔"));
        QVERIFY(queued(w, 1));
        w.sessionActions()->createSession(); // allowed while it runs
        QVERIFY(waitUntil([&] { return w.sessionList()->activeSession()->id != first; }));
        const qint64 second = w.sessionList()->activeSession()->id;
        QVERIFY(w.timeline()->messages().isEmpty()); // the other session's placeholder stays there
        send(w, QStringLiteral("雪山"));
        QVERIFY(queued(w, 2));
        QCOMPARE(w.queue()->jobsInSession(first), 1);
        QCOMPARE(w.queue()->jobsInSession(second), 1);
        QCOMPARE(textsOf(w.timeline()->messages()), QStringList({"雪山", "<placeholder>"}));
        w.sessionActions()->openSession(first); // its job is shown there while it runs
        QVERIFY(waitUntil([&] { return w.sessionList()->activeSession()->id == first; }));
        QVERIFY(allDone(w));
        QCOMPARE(textsOf(w.timeline()->messages()), QStringList({"灯塔", "已完成图片生成，共 1 张。"}));
        // The timeline holds the open session's messages, so the answer that belongs to the second
        // session can be checked only through the store here.
        QCOMPARE(textsOf(awaitFuture(f.store->loadMessages(first))),
                 QStringList({"灯塔", "已完成图片生成，共 1 张。"}));
        QCOMPARE(textsOf(awaitFuture(f.store->loadMessages(second))),
                 QStringList({"雪山", "已完成图片生成，共 1 张。"}));
        QCOMPARE(f.dialogs.errors, QStringList());
    }

    void aRateLimitedJobTriesAgainWhenTheServerSays()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}, {"rateLimitStatus", 429}, {"retryAfter", 2}});
        send(w, QStringLiteral("灯塔"));
        QVERIFY(waitUntil([&] {
            return !w.queue()->jobs().isEmpty() &&
                   w.queue()->jobs().front().state == GenerationQueue::State::waitingToRetry;
        }));
        const GenerationQueue::Job job = w.queue()->jobs().front();
        // The time is passed in, two seconds before retryAt, so the text does not depend on how
        // long the test took to get here.
        QCOMPARE(w.queue()->statusText(job.id, job.retryAt.addSecs(-2)),
                 QStringLiteral("接口限流，2 秒后重试"));
        QVERIFY(allDone(w));
        const Json requests = m_service->requests();
        QCOMPARE(int(requests.size()), 2);
        const qint64 waited =
            requests[1]["receivedAtMs"].get<qint64>() - requests[0]["receivedAtMs"].get<qint64>();
        // Milliseconds between the two arrivals: 2000 were asked for, 1900 leaves some slack for
        // timers, and the upper limit catches a retry that waits far longer than told.
        QVERIFY2(waited >= 1900 && waited < 6000, qPrintable(QString::number(waited)));
        QCOMPARE(textsOf(w.timeline()->messages()), QStringList({"灯塔", "已完成图片生成，共 1 张。"}));
    }

    void aJobRateLimitedFourTimesFailsAndTheOthersKeepTheirTurn()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // Four refusals use up the first job's tries, so the fifth request, from the second job,
        // is answered. 503 is retried just as 429 is, and a retryAfter of 0 keeps the test short.
        m_service->setBehaviour(
            {{"mode", "b64"}, {"rateLimitStatus", 503}, {"retryAfter", 0}, {"rateLimitCount", 4}});
        send(w, QStringLiteral("一"));
        QVERIFY(queued(w, 1));
        send(w, QStringLiteral("二"));
        QVERIFY(allDone(w));
        // The first tried four times (three again after the first), then failed; the second came after it.
        QCOMPARE(promptsSent(*m_service), QStringList({"一", "一", "一", "一", "二"}));
        const QStringList texts = textsOf(w.timeline()->messages());
        QCOMPARE(texts[1],
                 QStringLiteral("生成失败：Exception: 图片生成请求失败：The server is overloaded. Please "
                                "try again later."));
        QCOMPARE(texts[3], QStringLiteral("已完成图片生成，共 1 张。"));
    }

    void deletingASessionWithJobsAsksAndStopsThem()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        const qint64 session = w.sessionList()->activeSession()->id;
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 60000}});
        send(w, QStringLiteral("一"));
        QVERIFY(queued(w, 1));
        send(w, QStringLiteral("二"));
        QVERIFY(queued(w, 2));
        // The first request must have arrived before the deletion, so that the count of 1 at the
        // end proves that the second was not sent.
        QVERIFY(waitUntil([&] { return m_service->requests().size() == 1; }));
        f.dialogs.confirmAnswers.enqueue(true);
        w.sessionActions()->deleteSession(session);
        QVERIFY(allDone(w));
        QCOMPARE(f.dialogs.questions.size(), 1);
        QVERIFY2(f.dialogs.questions[0].endsWith(QStringLiteral("该会话有 2 个生成任务，继续将停止它们。")),
                 qPrintable(f.dialogs.questions[0]));
        QVERIFY(!SessionList::find(awaitFuture(f.store->loadSessions()), session));
        QCOMPARE(f.dialogs.errors, QStringList());      // no answer was written into the deleted session
        QCOMPARE(int(m_service->requests().size()), 1); // the waiting one was never sent
    }

    void aKilledRunLeavesItsQueueToBeOfferedInOrder_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("continue") << true;
        QTest::newRow("give up") << false;
    }
    // Two processes use the same database in turn: a writer killed with jobs in its queue, then
    // this workspace, which must find them. The generation that was running is marked as
    // interrupted and not repeated; the two waiting ones are offered, then sent or closed as the
    // answer says.
    void aKilledRunLeavesItsQueueToBeOfferedInOrder()
    {
        QFETCH(bool, goOn);
        WorkspaceFixture f(*m_service);
        // A run with one generation running and two waiting, killed.
        QProcess writer;
        writer.start(QStringLiteral(CRASH_WRITER_PATH), {f.databasePath, QStringLiteral("queue")});
        QVERIFY(writer.waitForStarted());
        // A first line of output is the sign that the writer has got far enough to be killed.
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up, and waitForFinished()
        // makes sure it is gone before the database is opened here.
        QVERIFY(waitUntil([&] { return writer.canReadLine(); }));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        m_service->setBehaviour({{"mode", "b64"}});
        // Queued before start(), so that the answer is ready when the question comes up.
        f.dialogs.confirmAnswers.enqueue(goOn);
        ChatWorkspace &w = f.start();
        // The question has to be waited for first, because allDone() could already be true before
        // the offered jobs are taken up.
        QVERIFY(waitUntil([&] { return !f.dialogs.questions.isEmpty(); }));
        QVERIFY2(f.dialogs.questions[0].startsWith(QStringLiteral("排队的生成|上次还有 2 个排队的生成")),
                 qPrintable(f.dialogs.questions[0]));
        QVERIFY(allDone(w));
        const QString interrupted = QStringLiteral("上次生成未完成（应用已关闭）");
        if (goOn) {
            QCOMPARE(promptsSent(*m_service), QStringList({"雪山", "麦田"}));
            // Both answers follow both prompts here, unlike the alternating prompt and answer of
            // jobs queued and finished within one run.
            QCOMPARE(textsOf(w.timeline()->messages()),
                     QStringList({"灯塔", interrupted, "雪山", "麦田", "已完成图片生成，共 1 张。",
                                  "已完成图片生成，共 1 张。"}));
        } else {
            QCOMPARE(int(m_service->requests().size()), 0);
            QCOMPARE(textsOf(w.timeline()->messages()),
                     QStringList({"灯塔", interrupted, "雪山", "麦田", "已从队列中移除，未发送。",
                                  "已从队列中移除，未发送。"}));
        }
        // Nothing is offered again.
        f.restart();
        // The workspace is taken from the fixture again because w was obtained before the restart.
        // The dialogs belong to the fixture and keep their record, so a count still at 1 shows
        // that either answer settled the saved queue for good.
        QVERIFY(allDone(*f.workspace));
        QCOMPARE(f.dialogs.questions.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestQueueFlows)
#include "tst_queue_flows.moc"
