#include "WorkspaceFixture.h"

#include "GenerationQueue.h"

#include "ImageFixtures.h"

#include <QSignalSpy>
#include <QTest>

using Json = nlohmann::ordered_json;

namespace {

QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

ChatImageAttachment reference(QColor colour)
{
    return ChatImageAttachment(solidPng(QSize(16, 16), colour), QStringLiteral("ref.png"),
                               QStringLiteral("image/png"));
}

/// The bot messages of the timeline, oldest first, by text.
QStringList answers(ChatWorkspace &workspace)
{
    QStringList texts;
    for (const ChatMessage &message : workspace.timeline()->messages()) {
        if (message.role() == Role::bot)
            texts.append(message.text());
    }
    return texts;
}

/// Whether the timeline offers "重新生成" under its last message.
bool lastOffersRetry(ChatWorkspace &workspace)
{
    const MessageListModel &model = *workspace.timeline()->model();
    return model.index(model.rowCount() - 1).data(MessageListModel::CanRetryRole).toBool();
}

} // namespace

/// Stopping a generation, sending a request again, and a generation cut off by the app's end.
class GenerationControlTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

    /// Sends `prompt` to a service that will not answer for a minute; true once the request has arrived.
    bool sendUnanswered(ChatWorkspace &workspace, const QString &prompt)
    {
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 60000}});
        workspace.draft()->setText(prompt);
        workspace.sending()->handleSend();
        return waitUntil([&] { return m_service->requests().size() == 1; });
    }

private slots:
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void theLockIsWhatItsHoldsSay()
    {
        ScriptedDialogs dialogs;
        GenerationQueue queue;
        auto lock = std::make_unique<GenerationLock>(dialogs, queue);
        QSignalSpy sending(lock.get(), &GenerationLock::sendingChanged);
        const QString refusal = QStringLiteral("当前正在生成图片，请稍后再发送。");

        // From the press: the others are refused and drawn faded, nothing shows as running.
        std::optional<WorkHold> preparation = lock->hold(GenerationLock::Hold::preparing);
        QVERIFY(lock->refuse(QStringLiteral("发送")));
        QVERIFY(!lock->isSending() && lock->isPreparing());
        QCOMPARE(sending.size(), 1);
        // Handed on to the job without a moment free between them, then moved to the flow that stores the
        // answer: one change to running, and the lock held all along.
        std::optional<GenerationJob> job = lock->start(std::move(*preparation));
        preparation.reset();
        QVERIFY(lock->isSending());
        std::optional<GenerationJob> carried = std::move(*job);
        job.reset();
        // A running job refuses nothing: the next one joins the queue.
        QVERIFY(lock->isSending() && !lock->refuse(QStringLiteral("发送")));
        QVERIFY(lock->refuseWhileGenerating(QStringLiteral("发送")));
        QCOMPARE(sending.size(), 2);

        // The stop reaches the most recent running job, the one that runs its request.
        std::optional<GenerationJob> later = lock->start();
        lock->stop();
        QVERIFY(later->stop().isStopped());
        QVERIFY(!carried->stop().isStopped());
        later.reset();
        carried.reset();
        QVERIFY(!lock->isSending() && !lock->refuseWhileGenerating(QStringLiteral("发送")));
        QCOMPARE(sending.size(), 3);
        QCOMPARE(dialogs.notices, QStringList(2, refusal));

        // Clearing refuses with its own words; a hold that outlives its lock ends quietly.
        std::optional<WorkHold> clearing = lock->hold(GenerationLock::Hold::clearing);
        QVERIFY(lock->isClearing() && !lock->isSending());
        QVERIFY(lock->refuse(QStringLiteral("发送")));
        QCOMPARE(dialogs.notices.last(), QStringLiteral("正在清空本地数据，请稍后再发送。"));
        std::optional<GenerationJob> orphan = lock->start();
        lock.reset();
        orphan.reset();
        clearing.reset();
    }

    void stopEndsAStalledAnswerAtOnce()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        QVERIFY(sendUnanswered(w, QStringLiteral("a slow lighthouse")));
        QVERIFY(w.lock()->isSending());

        w.lock()->stop();
        // The service would answer a minute later: only the stop frees the workspace this soon.
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }, 5000));
        QCOMPARE(answers(w), QStringList{QStringLiteral("已停止生成。")});
        QVERIFY(lastOffersRetry(w));
        QVERIFY(f.dialogs.errors.isEmpty());

        // What is stored is what was shown, and nothing arrives later.
        ChatWorkspace &again = f.restart();
        QCOMPARE(answers(again), QStringList{QStringLiteral("已停止生成。")});
        QCOMPARE(m_service->requests().size(), 1);
    }

    void retrySendsTheSameRequest_data()
    {
        QTest::addColumn<QJsonObject>("firstBehaviour");
        QTest::addColumn<bool>("withReferences");
        QTest::addColumn<QString>("firstAnswer");
        QTest::newRow("a failure") << QJsonObject{{"mode", "error-json"}} << false
                                   << QStringLiteral("生成失败：");
        QTest::newRow("a success with references") << QJsonObject{{"mode", "b64"}} << true << QString();
    }
    void retrySendsTheSameRequest()
    {
        QFETCH(QJsonObject, firstBehaviour);
        QFETCH(bool, withReferences);
        QFETCH(QString, firstAnswer);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        if (withReferences)
            w.composer()->appendAttachments({reference(Qt::red), reference(Qt::blue)});
        m_service->setBehaviour(firstBehaviour);
        f.send(QStringLiteral("a lighthouse"));
        QCOMPARE(m_service->requests().size(), 1);
        const Json first = m_service->requests().back(); // with the bytes of its body
        QVERIFY(answers(w).front().startsWith(firstAnswer));
        QVERIFY(lastOffersRetry(w));

        m_service->setBehaviour({{"mode", "b64"}});
        const qint64 answerId = *w.timeline()->messages().back().id();
        w.sending()->retry(answerId);
        QVERIFY(waitUntil([&] { return w.lock()->isSending(); }, 5000));
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }, 20000));

        const Json second = m_service->requests().back();
        QCOMPARE(text(second.at("path")), text(first.at("path")));
        QVERIFY(!text(first.at("bodyBase64")).isEmpty());
        QCOMPARE(text(second.at("bodyBase64")), text(first.at("bodyBase64")));
        QVERIFY(f.dialogs.questions.isEmpty()); // the references were kept: nothing to ask
        // The earlier answer stays; the new one comes below it, with its images, and can be retried too.
        QCOMPARE(answers(w).size(), 2);
        QVERIFY(answers(w).front().startsWith(firstAnswer));
        QVERIFY(!w.timeline()->messages().back().generatedImages().isEmpty());
        QVERIFY(lastOffersRetry(w));
    }

    void retryWithoutKeptReferencesAsksFirst_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("cancelled") << QStringLiteral("a lighthouse") << false;
        QTest::newRow("sent without them") << QStringLiteral("a lighthouse") << true;
        QTest::newRow("references alone") << QString() << true;
    }
    void retryWithoutKeptReferencesAsksFirst()
    {
        // With the references' bytes not kept, sending the request again cannot send them: the user hears
        // of it before anything goes out, and chooses.
        QFETCH(QString, prompt);
        QFETCH(bool, goOn);
        WorkspaceFixture f(*m_service);
        f.start();
        awaitFuture(f.store->writeAppState("retain_reference_images_v1", "false"));
        ChatWorkspace &w = f.restart();
        w.composer()->appendAttachments({reference(Qt::red), reference(Qt::blue)});
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(prompt);
        QCOMPARE(text(m_service->lastRequest()["path"]), QStringLiteral("/v1/images/edits"));

        m_service->setBehaviour({{"mode", "b64"}});
        f.dialogs.confirmAnswers.enqueue(goOn);
        w.sending()->retry(*w.timeline()->messages().back().id());
        QVERIFY(waitUntil([&] { return !w.hasRunningFlows() && !w.lock()->isSending(); }, 20000));
        const QString missing = QStringLiteral(
            "这条回答是用 2 张参考图生成的，但“本地保存参考图原始数据”已关闭，这些参考图没有保存。");
        if (prompt.isEmpty()) {
            QVERIFY(f.dialogs.questions.isEmpty());
            QCOMPARE(f.dialogs.notices.last(),
                     missing + QStringLiteral(
                                   "它只有参考图、没有提示词，无法重新发送；请重新添加参考图后再发送。"));
        } else {
            QCOMPARE(
                f.dialogs.questions,
                QStringList{QStringLiteral("参考图未保存|") + missing +
                            QStringLiteral("继续将只按提示词重新生成，不带参考图，结果会与原来不同；也可以"
                                           "取消，重新添加参考图后再发送。")});
        }
        const bool sent = goOn && !prompt.isEmpty();
        QCOMPARE(m_service->requests().size(), sent ? 1 : 0);
        QCOMPARE(answers(w).size(), sent ? 2 : 1);
        if (sent)
            QCOMPARE(text(m_service->lastRequest()["path"]), QStringLiteral("/v1/images/generations"));
    }

    void retryOfAnInpaintSendsItsSourceAndMask()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("星空"), {{{0.5, 0.5}}}, 0.1});
        w.edits()->inpaint(GeneratedImageAsset::fromBytes(solidPng(QSize(64, 64), Qt::darkGreen),
                                                          QStringLiteral("source.png"),
                                                          QStringLiteral("image/png")));
        QVERIFY(
            waitUntil([&] { return m_service->requests().size() == 1 && !w.lock()->isSending(); }, 20000));
        const Json first = m_service->requests().back();

        w.sending()->retry(*w.timeline()->messages().back().id());
        QVERIFY(
            waitUntil([&] { return m_service->requests().size() == 2 && !w.lock()->isSending(); }, 20000));
        const Json second = m_service->requests().back();
        QCOMPARE(text(second.at("path")), QStringLiteral("/v1/images/edits"));
        QVERIFY(!text(first.at("bodyBase64")).isEmpty());
        QCOMPARE(text(second.at("bodyBase64")), text(first.at("bodyBase64")));
        QCOMPARE(w.timeline()->messages().size(), 2);
    }

    void retryJoinsTheQueueWhileAGenerationRuns()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("first"));
        const qint64 answerId = *w.timeline()->messages().back().id();
        QVERIFY(sendUnanswered(w, QStringLiteral("second")));
        w.sending()->retry(answerId);
        QVERIFY(waitUntil([&] { return w.queue()->rowCount() == 2; }));
        QVERIFY(f.dialogs.notices.isEmpty());
        w.lock()->stop(); // the running one; the retry then takes its turn
        QVERIFY(waitUntil([&] { return m_service->requests().size() == 2; }));
        QCOMPARE(text(m_service->requests()[1]["json"]["prompt"]).section(u'\n', 0, 0),
                 QStringLiteral("first"));
        w.lock()->stop();
        QVERIFY(waitUntil([&] { return !w.lock()->isSending() && !w.hasRunningFlows(); }, 5000));
        QCOMPARE(answers(w), QStringList({"已完成图片生成，共 1 张。", "已停止生成。", "已停止生成。"}));
    }

    void stopAndExitLeavesOnceTheStopIsStored()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        QVERIFY(sendUnanswered(w, QStringLiteral("a lighthouse")));
        QSignalSpy exit(&w, &ChatWorkspace::exitApproved);
        f.dialogs.exitAnswer = WorkspaceDialogs::ExitChoice::stopAndExit;
        w.requestExit();
        QVERIFY(waitUntil([&] { return exit.size() == 1; }, 5000));
        QVERIFY(!w.lock()->isSending());
        QCOMPARE(answers(w), QStringList{QStringLiteral("已停止生成。")});
        // Stopped, not cut off: the next start has nothing to bring back.
        QCOMPARE(answers(f.restart()), QStringList{QStringLiteral("已停止生成。")});
    }

    /// A streamed generation: the placeholder shows each partial image as it arrives, before anything is
    /// stored; the answer stored and shown is the final image alone, and the placeholder's picture goes.
    void partialImagesShowInThePlaceholderUntilTheAnswer()
    {
        WorkspaceFixture f(*m_service);
        f.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_service->setBehaviour({{"official", true}, {"mode", "official"}, {"eventDelayMs", 400}});
        ChatWorkspace &w = f.start();
        Timeline &timeline = *w.timeline();
        QList<int> shown;
        QImage lastPartial;
        connect(&timeline, &Timeline::partialImageChanged, this, [&] {
            shown.append(timeline.partialImageIndex());
            if (!timeline.partialImage().isNull()) {
                lastPartial = timeline.partialImage();
                // Shown in the placeholder: the answer is not there yet.
                QCOMPARE(timeline.messages().back().deliveryState(), MessageDeliveryState::pending);
                QCOMPARE(timeline.messages().back().generatedImages().size(), 0);
            }
        });
        w.draft()->setText(QStringLiteral("a lighthouse"));
        w.sending()->handleSend();
        QVERIFY(waitUntil([&] { return timeline.partialImageIndex() == 1; }));
        QCOMPARE(timeline.partialImageText(), QStringLiteral("预览 2"));
        QVERIFY(w.lock()->isSending());
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }));

        QCOMPARE(shown, QList<int>({0, 1, -1}));
        QCOMPARE(timeline.partialImageText(), QString());
        const auto storedImages = [](ChatWorkspace &workspace) {
            return workspace.timeline()->messages().back().generatedImages();
        };
        QCOMPARE(storedImages(w).size(), 1);
        ChatWorkspace &again = f.restart();
        QCOMPARE(storedImages(again).size(), 1);
        const QImage final = QImage::fromData(storedBytesOf(*f.store, storedImages(again)[0]));
        QCOMPARE(final.size(), lastPartial.size());
        QVERIFY2(final.convertToFormat(QImage::Format_RGB32) !=
                     lastPartial.convertToFormat(QImage::Format_RGB32),
                 "a partial image was stored as the answer");
    }

    /// A stream cut off midway ends as any failed answer, in the app's words, with nothing partial stored;
    /// one stopped between its events ends as stopped.
    void aStreamThatDoesNotFinish_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("answer");
        QTest::newRow("cut off after a partial image")
            << false
            << QStringLiteral("生成失败：Exception: 图片流在最终图片到达前中断（已收到 1 张预览），请重试。");
        QTest::newRow("stopped after a partial image") << true << QStringLiteral("已停止生成。");
    }
    void aStreamThatDoesNotFinish()
    {
        QFETCH(bool, stop);
        QFETCH(QString, answer);
        WorkspaceFixture f(*m_service);
        f.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        // The first event comes at once; when stopped, the next would come a minute later.
        m_service->setBehaviour({{"official", true},
                                 {"mode", "official"},
                                 {"eventDelayMs", stop ? 60000 : 300},
                                 {"cutStreamAfter", stop ? -1 : 1}});
        ChatWorkspace &w = f.start();
        w.draft()->setText(QStringLiteral("a lighthouse"));
        w.sending()->handleSend();
        QVERIFY(waitUntil([&] { return w.lock()->isSending(); }));
        QVERIFY(waitUntil([&] { return w.timeline()->partialImageIndex() == 0 || !w.lock()->isSending(); }));
        if (stop)
            w.lock()->stop();
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }));

        QCOMPARE(answers(w), QStringList{answer});
        QCOMPARE(w.timeline()->partialImageIndex(), -1);
        QVERIFY(w.timeline()->messages().back().generatedImages().isEmpty());
        QVERIFY(lastOffersRetry(w));
        ChatWorkspace &again = f.restart();
        QCOMPARE(answers(again), QStringList{answer});
        QVERIFY(again.timeline()->messages().back().generatedImages().isEmpty());
    }

    void anAnswerCutOffByTheEndOfTheAppComesBackInterrupted()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        QVERIFY(sendUnanswered(w, QStringLiteral("a lighthouse")));

        // The workspace goes while its request runs, as when the window is closed.
        ChatWorkspace &again = f.restart();
        QCOMPARE(answers(again), QStringList{QStringLiteral("上次生成未完成（应用已关闭）")});
        QCOMPARE(again.timeline()->messages().back().deliveryState(), MessageDeliveryState::interrupted);
        QVERIFY(lastOffersRetry(again));

        m_service->setBehaviour({{"mode", "b64"}});
        again.sending()->retry(*again.timeline()->messages().back().id());
        QVERIFY(waitUntil([&] { return m_service->requests().size() == 1 && !again.lock()->isSending(); },
                          20000));
        QCOMPARE(answers(again).size(), 2);
        QVERIFY(!again.timeline()->messages().back().generatedImages().isEmpty());
        // A second start finds nothing more to bring back.
        ChatWorkspace &third = f.restart();
        QCOMPARE(answers(third).size(), 2);
    }
};

QTEST_GUILESS_MAIN(GenerationControlTest)
#include "tst_generation_control.moc"
