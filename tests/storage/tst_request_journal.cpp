/*
 * Checks that image requests recorded in the store's file outlive restarts and killed processes,
 * and that none of them is answered twice. The helpers build requests from seeded random bytes;
 * the cases record them through LocalStorageService, reopen the file, and read back messages,
 * requests and queue. A request still open at a restart gains an interrupted answer, a queued one
 * is offered again, and saveAnswer closes either kind. Some cases go round the store with direct
 * SQL or a raw read of the file, to damage a row or to look for bytes that should be gone. After a
 * reopen, cases work through the store it returns.
 */
#include "EarlierReleaseFile.h"
#include "StoreFixture.h"

#include "Failure.h"

#include <QProcess>
#include <QRandomGenerator>

#include <csignal>

namespace {

ChatImageAttachment image(const QByteArray &bytes, const QString &name, const QString &mimeType)
{
    return ChatImageAttachment(bytes, name, mimeType);
}

/// Bytes that are not text, different for each seed, so that any re-encoding on the way shows.
QByteArray binary(quint32 seed, int size = 4096)
{
    // The buffer starts uninitialized and is filled in whole 32-bit words, so `size` has to be a
    // multiple of 4: 4096 gives 1024 words and 9000 gives 2250, while 4098 would leave two bytes
    // undefined. The same seed and size give the same bytes again, which lets a case rebuild its
    // expected value instead of keeping it.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Differs from a default-constructed ImageGenerationOptions, so options lost in storage show up as
// a mismatch.
const ImageGenerationOptions kOptions(QStringLiteral("1536x1024"), QStringLiteral("high"));

/// A request of `route` in `sessionId`: a generation answers `userMessageId` with two references, an edit
/// carries its source and mask.
GenerationRequest requestOf(GenerationRequest::Route route, qint64 sessionId,
                            std::optional<qint64> userMessageId = std::nullopt)
{
    // The start time carries microseconds (.417203) and lies just after the .400 of the user
    // message that startGeneration saves, so the question comes before its request.
    // Timestamp::parse is dereferenced unchecked, which is fine only while the literal parses.
    GenerationRequest request{.sessionId = sessionId,
                              .userMessageId = userMessageId,
                              .route = route,
                              .prompt = QStringLiteral("海边的灯塔，黄昏"),
                              .options = kOptions,
                              .startedAt = *Timestamp::parse(QStringLiteral("2026-03-07T09:05:02.417203"))};
    if (route == GenerationRequest::Route::generate) {
        // The cases do not create image 12 or message 5 beforehand: recording a request has to
        // work even when its parents point at nothing stored.
        request.parents = {{ImageRelation::reference, StoredImageRef::generated(12)},
                           {ImageRelation::reference, StoredImageRef::inMessage(5, 1)}};
        // The two references differ in seed, size, name and type, so swapped or merged entries
        // cannot compare equal. The first name also has a space and non-ASCII characters.
        request.referenceImages = {image(binary(1), QStringLiteral("参考 一.png"), "image/png"),
                                   image(binary(2, 9000), QStringLiteral("ref.webp"), "image/webp")};
    } else {
        // An edit has one parent and leaves referenceImages empty; its pictures travel in
        // sourceImage and maskImage instead.
        request.parents = {{ImageRelation::source, StoredImageRef::generated(9)}};
        request.sourceImage = image(binary(3), QStringLiteral("source.png"), "image/png");
        request.maskImage = image(binary(4), QStringLiteral("mask.png"), "image/png");
    }
    return request;
}

/// The user message and the request a send records before it calls the image API.
GenerationRequest startGeneration(LocalStorageService &store, qint64 sessionId,
                                  const QString &prompt = QStringLiteral("海边的灯塔，黄昏"))
{
    // The message is saved first because the request refers to it by the id that only the stored
    // copy has.
    const ChatMessage user = awaitFuture(store.saveMessage(
        ChatMessage({.text = QStringLiteral("海边的灯塔，黄昏"),
                     .role = Role::user,
                     .createdAt = *Timestamp::parse(QStringLiteral("2026-03-07T09:05:02.400"))}),
        sessionId));
    GenerationRequest request = requestOf(GenerationRequest::Route::generate, sessionId, *user.id());
    // Only the request takes `prompt`; the message text stays fixed. Cases can therefore label a
    // request and find it again by that label in the table.
    request.prompt = prompt;
    return awaitFuture(store.recordGenerationRequest(request));
}

// Picks out the answers the store wrote for requests that never finished, in page order. An empty
// result means that no request in the page was found abandoned.
QList<ChatMessage> interruptedIn(const QList<ChatMessage> &page)
{
    QList<ChatMessage> found;
    for (const ChatMessage &message : page) {
        if (message.deliveryState() == MessageDeliveryState::interrupted)
            found.append(message);
    }
    return found;
}

/// A store with two sessions: the one a case works in and another that must stay as it was. `first` is the
/// store as first opened; a restart gives its own.
struct JournalFixture : StoreFixture
{
    // Members are initialized in the order they are declared, so the store is open before the two
    // sessions are created in it. Keep `first` above them.
    LocalStorageService &first = open();
    const ChatSessionInfo session = awaitFuture(first.createSession());
    const ChatSessionInfo other = awaitFuture(first.createSession());
};

} // namespace

// Qt Test runs each private slot as a case, once per row of the slot with the same name plus
// `_data` where there is one. Each run builds its own fixture, so no case depends on rows another
// has written.
class TestRequestJournal : public QObject
{
    Q_OBJECT

private slots:
    void openRequestsAreAnsweredOnceAfterARestart_data()
    {
        // The route goes through the table as an int and is cast back with
        // GenerationRequest::Route(route) in the case.
        QTest::addColumn<int>("route");
        QTest::newRow("generation") << int(GenerationRequest::Route::generate);
        QTest::newRow("inpaint") << int(GenerationRequest::Route::inpaint);
        QTest::newRow("outpaint") << int(GenerationRequest::Route::outpaint);
    }
    void openRequestsAreAnsweredOnceAfterARestart()
    {
        QFETCH(int, route);
        JournalFixture f;
        auto &store = f.first;
        const auto &session = f.session;
        // A generation needs its user message saved first, so it goes through startGeneration. The
        // edits are recorded without a user message, which covers requests where userMessageId is
        // empty.
        const GenerationRequest recorded = route == int(GenerationRequest::Route::generate)
                                               ? startGeneration(store, session.id)
                                               : awaitFuture(store.recordGenerationRequest(
                                                     requestOf(GenerationRequest::Route(route), session.id)));
        QVERIFY(recorded.id);
        // While it runs, nothing stands in the timeline for it.
        QVERIFY(interruptedIn(awaitFuture(store.loadMessages(session.id))).isEmpty());

        // The first restart finds the open request and answers it. The second must find that
        // answer and add no other: a store that answered on every start would give two here and
        // fail the size check.
        for (int start = 0; start < 2; ++start) {
            auto &restarted = f.reopen();
            const auto page = awaitFuture(restarted.loadMessages(session.id));
            const auto interrupted = interruptedIn(page);
            QCOMPARE(interrupted.size(), 1);
            const ChatMessage &answer = interrupted.front();
            QCOMPARE(page.back().id(), answer.id()); // after what it answers
            QCOMPARE(answer.text(), QStringLiteral("上次生成未完成（应用已关闭）"));
            QCOMPARE(answer.role(), Role::bot);
            QCOMPARE(answer.generationOptions(), kOptions);
            QCOMPARE(answer.requestId(), recorded.id);
            // It can be sent again as it was.
            GenerationRequest expected = recorded;
            expected.answerMessageId = answer.id();
            // The answer's id is the only field that may differ from what was recorded. Comparing
            // the whole request also covers prompt, parents, images and start time.
            QCOMPARE(awaitFuture(restarted.loadRequestForAnswer(*answer.id())), expected);
            // The untouched session must stay empty, which catches an answer filed under the wrong
            // session.
            QVERIFY(awaitFuture(restarted.loadMessages(f.other.id)).isEmpty());
        }
    }

    void anAnswerClosesItsRequest_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::newRow("images") << false;
        QTest::newRow("a failure") << true;
    }
    void anAnswerClosesItsRequest()
    {
        QFETCH(bool, failed);
        JournalFixture f;
        auto &store = f.first;
        const auto &session = f.session;
        const GenerationRequest request = startGeneration(store, session.id);
        // A failure is an ordinary bot message without images. It has to close the request just as
        // a successful answer does, or the next start would add an interrupted answer below it.
        const ChatMessage answer =
            failed
                ? ChatMessage({.text = QStringLiteral("生成失败：Exception: 服务器繁忙"),
                               .role = Role::bot,
                               .generationOptions = kOptions})
                : ChatMessage(
                      {.text = QStringLiteral("已完成图片生成，共 1 张。"),
                       .role = Role::bot,
                       .generatedImages = {GeneratedImageAsset::fromBytes(binary(9), "a.png", "image/png")},
                       .generationOptions = kOptions,
                       .prompt = request.prompt});
        // The third argument ties the answer to its request; saveMessage, used further down for
        // the plain answer, makes no such link.
        const ChatMessage stored = awaitFuture(store.saveAnswer(answer, session.id, *request.id));
        QCOMPARE(stored.requestId(), request.id);

        auto &restarted = f.reopen();
        const auto page = awaitFuture(restarted.loadMessages(session.id));
        // Two messages are the question and its answer. A third would mean that the restart still
        // took the request for open.
        QCOMPARE(page.size(), 2);
        QVERIFY(interruptedIn(page).isEmpty());
        QCOMPARE(page.back().id(), stored.id());
        QCOMPARE(page.back().requestId(), request.id);
        // The closed request stays loadable through its answer, so it can be sent again after
        // success or failure alike.
        QCOMPARE(awaitFuture(restarted.loadRequestForAnswer(*stored.id()))->answerMessageId, stored.id());
        // A user message, or an answer stored without a request, has none to send again.
        QVERIFY(!awaitFuture(restarted.loadRequestForAnswer(*page.front().id())));
        const ChatMessage plain = awaitFuture(restarted.saveMessage(
            ChatMessage({.text = QStringLiteral("旧回答"), .role = Role::bot}), session.id));
        QVERIFY(!awaitFuture(restarted.loadRequestForAnswer(*plain.id())));
        QVERIFY(!awaitFuture(restarted.loadMessages(session.id)).back().requestId());
    }

    void aRequestIsKeptExactly_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("generation with references") << int(GenerationRequest::Route::generate) << "灯塔";
        // Quotes, a newline, a tab, a backslash and a percent sign are characters that SQL text,
        // JSON or QString::arg could alter if the prompt were pasted in unescaped.
        QTest::newRow("generation with quotes and lines")
            << int(GenerationRequest::Route::generate) << "a \"lamp\"\n\t'tower' \\ 100%";
        QTest::newRow("inpaint") << int(GenerationRequest::Route::inpaint) << "把天空改成紫色";
        QTest::newRow("outpaint") << int(GenerationRequest::Route::outpaint) << "";
    }
    void aRequestIsKeptExactly()
    {
        QFETCH(int, route);
        QFETCH(QString, prompt);
        JournalFixture f;
        auto &store = f.first;
        const auto &session = f.session;
        GenerationRequest request = requestOf(GenerationRequest::Route(route), session.id);
        request.prompt = prompt;
        // Generations are checked with default options and the edits with kOptions, so both kinds
        // of value make the round trip.
        if (request.route == GenerationRequest::Route::generate)
            request.options = ImageGenerationOptions(); // auto, auto
        const GenerationRequest recorded = awaitFuture(store.recordGenerationRequest(request));
        // A request is looked up by the id of its answer, so it needs one before it can be read
        // back. The text of the answer plays no part.
        const ChatMessage answer = awaitFuture(
            store.saveAnswer(ChatMessage({.text = "x", .role = Role::bot}), session.id, *recorded.id));
        // Reading through a reopened store makes the comparison rest on what reached the file, not
        // on anything the first store held in memory.
        const auto loaded = awaitFuture(f.reopen().loadRequestForAnswer(*answer.id()));
        QVERIFY(loaded);
        GenerationRequest expected = request;
        expected.id = recorded.id;
        expected.answerMessageId = answer.id();
        QCOMPARE(*loaded, expected);
        if (loaded->isEdit()) {
            // The bytes are also compared directly, so that the check does not depend on what the
            // equality of requests takes into account.
            QCOMPARE(loaded->sourceImage->bytes(), binary(3));
            QCOMPARE(loaded->maskImage->bytes(), binary(4));
        } else {
            QCOMPARE(loaded->referenceImages.size(), 2);
            QCOMPARE(loaded->referenceImages[1].bytes(), binary(2, 9000));
        }
    }

    void requestsGoWithTheirSession_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("remaining"); // prompts of the requests left
        QTest::newRow("delete the session") << "delete session" << QStringList{"other"};
        QTest::newRow("clear the session") << "clear session" << QStringList{"other"};
        QTest::newRow("clear all data") << "clear all" << QStringList{};
        // Deleting pictures from the history is not deleting the conversation: all three requests
        // must remain, the answered one included.
        QTest::newRow("history delete keeps them")
            << "delete images" << QStringList{"answered", "open edit", "other"};
    }
    void requestsGoWithTheirSession()
    {
        QFETCH(QString, action);
        JournalFixture f;
        auto &store = f.first;
        const auto &session = f.session;
        const auto &otherSession = f.other;
        // Takes the request by value, so setting the prompt changes only this copy. The prompts
        // act as labels for the rows expected in "remaining".
        const auto record = [&](GenerationRequest request, const QString &prompt) {
            request.prompt = prompt;
            return awaitFuture(store.recordGenerationRequest(request));
        };
        const GenerationRequest answered = startGeneration(store, session.id, "answered");
        awaitFuture(store.saveAnswer(
            ChatMessage({.text = "done",
                         .role = Role::bot,
                         .generatedImages = {GeneratedImageAsset::fromBytes("png", "a.png", "image/png")}}),
            session.id, *answered.id));
        // This request is left open on purpose: removing a session has to take unanswered requests
        // along with answered ones.
        record(requestOf(GenerationRequest::Route::inpaint, session.id), "open edit");
        record(requestOf(GenerationRequest::Route::outpaint, otherSession.id), "other");

        if (action == "delete session") {
            awaitFuture(store.deleteSession(session.id));
        } else if (action == "clear session") {
            awaitFuture(store.clearSessionMessages(session.id));
        } else if (action == "clear all") {
            awaitFuture(store.clearAllLocalData());
        } else {
            QList<qint64> ids;
            // Collects the ids of the stored pictures, here the one saved with the "answered"
            // request, and deletes them as history entries.
            for (const auto &entry : awaitFuture(store.loadGeneratedImageHistory(48)))
                ids << entry.id;
            awaitFuture(store.deleteGeneratedImageHistoryEntries(ids));
        }
        // Ordering by id gives the order of recording, which is the order the rows of "remaining"
        // are written in.
        QTEST(f.sql("SELECT prompt FROM generation_requests ORDER BY id"), "remaining");
        // A removed request leaves no copy of its reference images in the file.
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the "answered" request carries binary(1); the two edits use seeds 3 and 4. The
        // first 96 Base64 characters stand for 72 whole bytes, and as 72 is divisible by 3 they do
        // not depend on what follows.
        const bool kept = file.readAll().contains(binary(1).toBase64().left(96));
        // Both sides must agree. When the row is gone the bytes must be gone too, and in the
        // history case the row is still there, so the bytes must be found, which proves that the
        // search can find them at all.
        QCOMPARE(kept, f.sql("SELECT count(*) FROM generation_requests WHERE prompt = 'answered'") ==
                           QStringList{"1"});
    }

    void nothingIsWrittenUnderASessionThatIsGone_data()
    {
        QTest::addColumn<bool>("clearAll");
        QTest::newRow("session deleted") << false;
        QTest::newRow("all data cleared") << true;
    }
    void nothingIsWrittenUnderASessionThatIsGone()
    {
        // A generation still running when its session goes must not leave its prompt, request or images
        // behind in rows no screen shows and no later delete reaches.
        QFETCH(bool, clearAll);
        JournalFixture f;
        auto &store = f.first;
        const GenerationRequest running = startGeneration(store, f.session.id, "灯塔的秘密");
        // The fixture keeps its own copy of the session's id, so the calls below can still name a
        // session that no longer exists, as a late answer would.
        awaitFuture(clearAll ? store.clearAllLocalData() : store.deleteSession(f.session.id));

        const QString gone = QStringLiteral("这个会话已不存在（已被删除或清空），内容没有保存。");
        const ChatMessage answer(
            {.text = "已完成图片生成，共 1 张。",
             .role = Role::bot,
             .generatedImages = {GeneratedImageAsset::fromBytes(binary(7), "a.png", "image/png")}});
        // Each of the three ways to write into a session has to refuse with the same text. A
        // silent success would create rows under an id that no session has.
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.saveAnswer(answer, f.session.id, *running.id))), gone);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.saveMessage(answer, f.session.id))), gone);
        QCOMPARE(VELORA_THROWN_TEXT(awaitFuture(store.recordGenerationRequest(
                     requestOf(GenerationRequest::Route::inpaint, f.session.id)))),
                 gone);
        // Begins with a space because it is appended straight after the table name. Each table in
        // the list needs a session_id column for this to run.
        const QString ofSession = QStringLiteral(" WHERE session_id = %1").arg(f.session.id);
        for (const char *table : {"messages", "generated_images", "generation_requests", "message_usage"}) {
            QCOMPARE(f.sql(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)) + ofSession),
                     QStringList{"0"});
        }
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Row counts cannot show bytes left in space the database no longer uses, so the file
        // itself is searched. This must come before the save below, which writes the same image
        // into the other session.
        QVERIFY(!file.readAll().contains(binary(7).toBase64().left(96)));
        // The other session still takes what is written into it.
        if (!clearAll)
            awaitFuture(store.saveMessage(answer, f.other.id));
    }

    void aDamagedRequestIsAClearErrorAndTheOthersStay_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("damage"); // SQL assignments for the damaged row
        const int generate = int(GenerationRequest::Route::generate);
        const int inpaint = int(GenerationRequest::Route::inpaint);
        QTest::newRow("references cut short") << generate << "reference_images_json = '[{\"name\":'";
        // "!!" lies outside the Base64 alphabet. Qt's default decoding skips such characters and
        // would return empty bytes without complaint, so this row passes only if decoding errors
        // are noticed.
        QTest::newRow("reference bytes not Base64")
            << generate
            << R"(reference_images_json = '[{"name":"a.png","mimeType":"image/png","bytesBase64":"!!"}]')";
        // The bytes are valid here ("AAAA" decodes to three), so the missing mimeType is the only
        // thing wrong.
        QTest::newRow("reference without a type")
            << generate << R"(reference_images_json = '[{"name":"a.png","bytesBase64":"AAAA"}]')";
        // Valid JSON of the wrong shape: parsing succeeds, and the error has to come from
        // expecting an array.
        QTest::newRow("references not a list") << generate << R"(reference_images_json = '{}')";
        QTest::newRow("options not JSON") << generate << "options_json = '{'";
        QTest::newRow("unknown route") << generate << "route = 'sketch'";
        QTest::newRow("time that does not parse") << generate << "started_at = 'yesterday'";
        // NULL is a value the column accepts, so only the rule that an edit needs its mask can
        // reject this row.
        QTest::newRow("edit without its mask") << inpaint << "mask_image_json = NULL";
        QTest::newRow("edit source not JSON") << inpaint << "source_image_json = 'png'";
    }
    void aDamagedRequestIsAClearErrorAndTheOthersStay()
    {
        QFETCH(int, route);
        QFETCH(QString, damage);
        JournalFixture f;
        auto &store = f.first;
        const auto &session = f.session;
        const GenerationRequest damaged = awaitFuture(
            store.recordGenerationRequest(requestOf(GenerationRequest::Route(route), session.id)));
        const GenerationRequest intact = startGeneration(store, session.id);
        // The calls to arg() are chained: the first puts `damage` in place of %1, the second puts
        // the id in place of %2. A `damage` text containing a marker such as %2 would itself be
        // filled in, so rows added to the table must avoid them.
        execSql(
            f.path,
            QStringLiteral("UPDATE generation_requests SET %1 WHERE id = %2").arg(damage).arg(*damaged.id));

        // Both were open: each still gets its answer at the next start.
        auto &restarted = f.reopen();
        const auto answers = interruptedIn(awaitFuture(restarted.loadMessages(session.id)));
        // Damage must not stop the start-up work: the unreadable request is still answered, and so
        // is the intact one beside it.
        QCOMPARE(answers.size(), 2);
        QString failure;
        try {
            // The two answers are told apart by request id, not by position: if the first does not
            // belong to the damaged request, the second must.
            awaitFuture(
                restarted.loadRequestForAnswer(*answers[answers[0].requestId() == damaged.id ? 0 : 1].id()));
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        // If nothing was thrown, `failure` is still empty and this comparison fails, so a damaged
        // request that loads without error is caught too.
        QCOMPARE(failure, QStringLiteral("Exception: 这次生成的请求记录已损坏，无法重新发送。"));
        const auto other = awaitFuture(
            restarted.loadRequestForAnswer(*answers[answers[0].requestId() == intact.id ? 0 : 1].id()));
        QVERIFY(other);
        QCOMPARE(other->referenceImages, intact.referenceImages);
    }

    void filesOfEarlierReleasesGetTheJournal()
    {
        // Uses the plain StoreFixture because the old schema must be in the file before a store
        // first opens it; JournalFixture opens one while it is being constructed.
        StoreFixture f;
        execSql(f.path,
                QLatin1String(kEarlierReleaseSchemaSql) +
                    QStringLiteral("INSERT INTO sessions VALUES (1, '旧会话', '2024-01-01T10:00:00.000', "
                                   "'2024-01-01T10:00:00.000', NULL);"
                                   "INSERT INTO messages (id, session_id, role, text, created_at) "
                                   "VALUES (7, 1, 'user', '灯塔', '2024-01-01T10:00:00.000');"));
        auto &store = f.open();
        // Session 1 and message 7 are the rows inserted above, so the new request hangs on data
        // that was there before the journal.
        const GenerationRequest request =
            awaitFuture(store.recordGenerationRequest(requestOf(GenerationRequest::Route::generate, 1, 7)));
        // The request was never answered, so the reopened store has to add its interrupted answer
        // after the old message, as it does in a new file.
        const auto page = awaitFuture(f.reopen().loadMessages(1));
        QCOMPARE(page.size(), 2);
        QCOMPARE(page[0].id(), 7);
        QCOMPARE(page[1].deliveryState(), MessageDeliveryState::interrupted);
        QCOMPARE(page[1].requestId(), request.id);
    }

    void aKilledProcessLeavesItsRequestToTheNextStart()
    {
        StoreFixture f;
        QProcess writer;
        // The second argument picks what the writer does; the queue case below starts the same
        // program with "queue".
        writer.start(QStringLiteral(CRASH_WRITER_PATH), {f.path, QStringLiteral("journal")});
        QVERIFY(writer.waitForStarted());
        // It prints the session and request ids once the request is recorded, then waits for an answer
        // that never comes.
        QStringList ids;
        // canReadLine() is true only once a whole line has arrived, so half-printed ids are never
        // split. A line such as "3 8" gives the session 3 and the request 8.
        QVERIFY(waitUntil([&] {
            if (writer.canReadLine())
                ids = QString::fromLatin1(writer.readLine()).trimmed().split(u' ');
            return ids.size() == 2;
        }));
        ::kill(pid_t(writer.processId()), SIGKILL);
        // SIGKILL cannot be handled, so the writer gets no chance to flush or close anything.
        // Waiting for its end makes sure it is gone before the file is opened here.
        QVERIFY(writer.waitForFinished());

        for (int start = 0; start < 2; ++start) {
            const auto page = awaitFuture(f.reopen().loadMessages(ids[0].toLongLong()));
            QCOMPARE(page.size(), 2);
            QCOMPARE(page[0].role(), Role::user);
            QCOMPARE(page[1].deliveryState(), MessageDeliveryState::interrupted);
            QCOMPARE(page[1].requestId(), ids[1].toLongLong());
            // `f.store` is the store from the latest reopen(), here the one opened at the top of
            // this pass.
            const auto request = awaitFuture(f.store->loadRequestForAnswer(*page[1].id()));
            QVERIFY(request);
            QCOMPARE(request->userMessageId, page[0].id());
            // The link to the user message and the prompt both have to survive the kill, as they
            // are what a resend starts from.
            QCOMPARE(request->prompt, page[0].text());
        }
    }

    void aKilledProcessLeavesItsQueueInOrderAndItsRunningRequestInterrupted()
    {
        StoreFixture f;
        QProcess writer;
        writer.start(QStringLiteral(CRASH_WRITER_PATH), {f.path, QStringLiteral("queue")});
        QVERIFY(writer.waitForStarted());
        QStringList ids; // the session, then the running request and the two queued ones
        QVERIFY(waitUntil([&] {
            if (writer.canReadLine())
                ids = QString::fromLatin1(writer.readLine()).trimmed().split(u' ');
            // Four ids must arrive: ids[0] is the session, ids[1] the running request, ids[2] and
            // ids[3] the queued ones in order.
            return ids.size() == 4;
        }));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());

        const qint64 session = ids[0].toLongLong();
        for (int start = 0; start < 2; ++start) {
            auto &store = f.reopen();
            const auto page = awaitFuture(store.loadMessages(session));
            const auto interrupted = interruptedIn(page);
            // Only the request that was running counts as interrupted. The queued ones were never
            // started, so they get no answer, and the second pass shows that another restart
            // changes neither group.
            QCOMPARE(interrupted.size(), 1);
            QCOMPARE(interrupted.front().requestId(), ids[1].toLongLong());
            const QList<GenerationRequest> queued = awaitFuture(store.loadQueuedRequests());
            QCOMPARE(queued.size(), 2);
            // Order matters as much as content: the queue must come back in the order in which the
            // writer printed the ids.
            QCOMPARE(queued[0].id, ids[2].toLongLong());
            QCOMPARE(queued[0].prompt, QStringLiteral("雪山"));
            QCOMPARE(queued[1].id, ids[3].toLongLong());
            QCOMPARE(queued[1].prompt, QStringLiteral("麦田"));
            QCOMPARE(queued[1].userMessageId, page.back().id()); // the user message it answers
        }

        // Started, the first queued one is open as any running request: the next end leaves it interrupted.
        awaitFuture(f.store->startQueuedRequest(ids[2].toLongLong()));
        auto &store = f.reopen();
        // The two are ids[1], answered at an earlier start, and ids[2], which was started just
        // above and then cut off by this reopen.
        QCOMPARE(interruptedIn(awaitFuture(store.loadMessages(session))).size(), 2);
        const QList<GenerationRequest> left = awaitFuture(store.loadQueuedRequests());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].id, ids[3].toLongLong());
        // An answer closes a queued request too (one that was given up, say).
        awaitFuture(store.saveAnswer(
            ChatMessage({.text = QStringLiteral("已从队列中移除，未发送。"), .role = Role::bot}), session,
            *left[0].id));
        // Reopening once more shows that the closed request stays out of the queue for good, not
        // merely in the store that closed it.
        QVERIFY(awaitFuture(f.reopen().loadQueuedRequests()).isEmpty());
    }

    void aQueuedRequestKeepsWhatItAsksForAndADamagedOneEndsInterrupted()
    {
        JournalFixture f;
        auto &store = f.first;
        GenerationRequest edit = requestOf(GenerationRequest::Route::outpaint, f.session.id);
        // The request to be damaged is queued first, so a loader that stopped at the first
        // unreadable row would never reach the good one behind it.
        const GenerationRequest damaged = awaitFuture(
            store.recordQueuedRequest(requestOf(GenerationRequest::Route::generate, f.session.id)));
        const GenerationRequest queued = awaitFuture(store.recordQueuedRequest(edit));
        execSql(f.path, QStringLiteral("UPDATE generation_requests SET options_json = '{' WHERE id = %1")
                            .arg(*damaged.id));
        auto &restarted = f.reopen();
        // Has to run before loadQueuedRequests(): until the queue is read, the damaged request is
        // simply queued and has no answer.
        QVERIFY(
            interruptedIn(awaitFuture(restarted.loadMessages(f.session.id))).isEmpty()); // queued: no answer
        // Reading the queue also changes the store: the row that cannot be read is left out of the
        // result and ends with an interrupted answer, which the second loadMessages() below finds.
        const QList<GenerationRequest> offered = awaitFuture(restarted.loadQueuedRequests());
        QCOMPARE(offered, QList<GenerationRequest>{queued});
        const auto interrupted = interruptedIn(awaitFuture(restarted.loadMessages(f.session.id)));
        QCOMPARE(interrupted.size(), 1);
        QCOMPARE(interrupted.front().requestId(), damaged.id);
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. Because the Q_OBJECT class is
// defined in a .cpp file, its generated moc code has to be included below, after the class.
QTEST_GUILESS_MAIN(TestRequestJournal)
#include "tst_request_journal.moc"
