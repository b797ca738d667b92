// Inpaint and outpaint through the workspace against the local image service: what it received, what was
// stored and shown, and what the user is told.
#include "WorkspaceFixture.h"

#include "EditImages.h"
#include "HttpClient.h"
#include "ImageFixtures.h"

#include <QSignalSpy>

namespace {

// The source is one flat colour, so a pixel that no longer equals it was repainted and no
// reference picture is needed.
const QColor kSourceColour(10, 20, 30);

// The asset carries its PNG bytes from the start, so an edit of it needs no download. The file
// name given here is the one the inpaint test expects to see in the upload.
GeneratedImageAsset sourceAsset(QSize size)
{
    return GeneratedImageAsset::fromBytes(solidPng(size, kSourceColour), QStringLiteral("source.png"),
                                          QStringLiteral("image/png"));
}

/// The part of the last edit request with this field name.
nlohmann::ordered_json partNamed(const nlohmann::ordered_json &request, const std::string &name)
{
    // The first part with the name wins. If none has it, the result is a null JSON value, which
    // text() turns into "null", so a comparison made through it fails with something readable.
    for (const auto &part : request["parts"]) {
        if (part["name"] == name)
            return part;
    }
    return {};
}

// Strings come back without quotes and other values as their JSON text, so a number 201 becomes
// "201" and can be compared with QString::number().
QString text(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The message needs at least one generated image, with its bytes already in the store; call
// waitForBytes() first when the service answered with a URL. Converting to ARGB32 gives every
// decoded image the same pixel format before pixels are compared.
QImage imageOf(LocalStorageService &store, const ChatMessage &message)
{
    return QImage::fromData(storedBytesOf(store, message.generatedImages().front()))
        .convertToFormat(QImage::Format_ARGB32);
}

/// Waits until the message's URL image has been fetched and stored as bytes.
bool waitForBytes(ChatWorkspace &workspace, qint64 id)
{
    // The timeline is read afresh on each poll, because a ChatMessage copied earlier keeps the
    // state it had before the fetch. An id that is not shown counts as not ready yet.
    return waitUntil([&] {
        for (const auto &message : workspace.timeline()->messages()) {
            if (message.id() == id)
                return message.generatedImages().front().bytesInStore();
        }
        return false;
    });
}

// Returns a copy of the message as it is now. Tests call this after waitForBytes() because the
// answer they copied earlier may still refer to the URL.
ChatMessage messageById(ChatWorkspace &workspace, qint64 id)
{
    const auto &messages = workspace.timeline()->messages();
    const auto found =
        std::find_if(messages.begin(), messages.end(), [id](const auto &m) { return m.id() == id; });
    // qFatal() ends the program, so the end iterator is never dereferenced below.
    if (found == messages.end())
        qFatal("message %lld is not shown", id);
    return *found;
}

} // namespace

class TestEditFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private Q_SLOTS:
    // One service process serves all the tests in this class, while each test builds its own
    // WorkspaceFixture.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void inpaintRepaintsExactlyTheBrushedRegion()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // The draft text and the pending attachment are there only to be left alone: an edit must
        // neither send nor clear what the user is composing. Both are compared again after the
        // answer arrives.
        w.draft()->setText(QStringLiteral("草稿"));
        w.composer()->appendAttachments(
            {ChatImageAttachment(solidPng(QSize(8, 8), Qt::red), "r.png", "image/png")});
        const QList<ChatImageAttachment> pending = w.draft()->attachments();
        const qsizetype before = w.timeline()->messages().size();
        const QSize size(320, 240);
        const GeneratedImageAsset source = sourceAsset(size);
        // Two drags: a stroke across the left, another down the right.
        const InpaintRequest request{
            QStringLiteral("换成金色徽章"), {{{0.2, 0.5}, {0.4, 0.5}}, {{0.7, 0.2}, {0.7, 0.5}}}, 0.05};
        f.dialogs.inpaintAnswers.enqueue(request);
        // A spy records only what is emitted after it is created, so it comes before the edit
        // starts.
        QSignalSpy reviewed(w.edits(), &EditController::answerReviewed);

        w.edits()->inpaint(source);
        // The lock is already held when inpaint() returns, before any event is processed. Without
        // that, the wait on the next line could succeed before the edit had begun.
        QVERIFY(w.lock()->isSending());
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }));
        QCOMPARE(f.dialogs.errors, QStringList());
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("局部重绘已完成。"));
        // The editor showed the source.
        QCOMPARE(f.dialogs.inpaintEditors.size(), 1);
        // The preview loads in its own task, which a finished edit does not prove complete, so it
        // is awaited before its status and image are read.
        awaitTask(f.dialogs.inpaintEditors.front()->previewReady());
        QCOMPARE(f.dialogs.inpaintEditors.front()->previewStatus(), InpaintEditor::PreviewStatus::Ready);
        QCOMPARE(f.dialogs.inpaintEditors.front()->previewImage().size(), size);

        // The service got the source exactly as stored, and the mask.
        const auto received = m_service->lastRequest();
        QCOMPARE(text(received["path"]), QStringLiteral("/v1/images/edits"));
        const auto image = partNamed(received, "image");
        QCOMPARE(text(image["filename"]), QStringLiteral("source.png"));
        QCOMPARE(text(image["contentType"]), QStringLiteral("image/png"));
        // The byte count is compared with the asset's own PNG, so a source that was re-encoded to
        // a different length on the way would be noticed.
        QCOMPARE(text(image["size"]), QString::number(source.imageBytes()->size()));
        const auto mask = partNamed(received, "mask");
        QCOMPARE(text(mask["filename"]), QStringLiteral("inpaint_mask.png"));
        QCOMPARE(text(mask["contentType"]), QStringLiteral("image/png"));
        QCOMPARE(text(partNamed(received, "size")["value"]), QStringLiteral("auto"));

        // One new message, a bot message with the edited image, stored in the open session.
        QCOMPARE(w.timeline()->messages().size(), before + 1);
        const ChatMessage answer = w.timeline()->messages().last();
        QCOMPARE(answer.role(), Role::bot);
        QCOMPARE(answer.generatedImages().size(), 1);
        const QList<ChatMessage> stored =
            awaitFuture(f.store->loadMessages(w.sessionList()->activeSession()->id));
        QCOMPARE(stored.last().id(), answer.id());
        QCOMPARE(w.draft()->text(), QStringLiteral("草稿"));
        QCOMPARE(w.draft()->attachments(), pending);

        // The answer differs from the source exactly where the mask is transparent.
        QVERIFY(waitForBytes(w, *answer.id()));
        const QImage edited = imageOf(*f.store, messageById(w, *answer.id()));
        QCOMPARE(edited.size(), size);
        // Stroke points are fractions of the picture. On 320 x 240 the first drag ends near (128,
        // 120) and the second starts near (224, 48). The pixel checked below, (176, 84), is the
        // midpoint of those two, where a line wrongly joining the drags would pass.
        const QImage expectedMask = EditImages::renderInpaintMask(request.strokes, size, request.brushRatio);
        // Between the end of one drag and the start of the next nothing was brushed, nor repainted.
        QCOMPARE(qAlpha(expectedMask.pixel(176, 84)), 255);
        QCOMPARE(edited.pixel(176, 84), kSourceColour.rgb());
        int wrong = 0;
        int repainted = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const bool changed = edited.pixel(x, y) != kSourceColour.rgb();
                // Only full transparency counts as brushed. A partly transparent pixel would be
                // expected to keep the source colour.
                const bool brushed = qAlpha(expectedMask.pixel(x, y)) == 0;
                // Adds one for either kind of mistake: a pixel changed outside the mask, or one
                // left unchanged inside it.
                wrong += changed != brushed;
                repainted += brushed;
            }
        }
        // An empty mask with an untouched answer would also give zero wrong pixels, so a real
        // brushed area is required first: more than 5000 of the 76800 pixels.
        QVERIFY(repainted > 5000);
        QCOMPARE(wrong, 0);

        // A service that honours the mask earns no note.
        QVERIFY(waitUntil([&] { return reviewed.size() == 1; }));
        // An empty note means something only once the review has finished, hence the wait for the
        // signal before it.
        QCOMPARE(w.timeline()->model()->noteOf(*answer.id()), QString());

        // The history keeps the inpaint's prompt with the image, and finds it by it.
        const auto found = awaitFuture(f.store->searchGeneratedImageHistory(QStringLiteral("金色"), 48));
        // The search text is a fragment from the middle of the prompt, so this also shows that
        // part of a prompt is enough to find the image.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.front().prompt, request.prompt);
    }

    void outpaintExtendsTheCanvas_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QSize>("source");
        // The extension to the right as a fraction of the source's width: 0.35 of 1024 is 358
        // whole pixels, giving a canvas 1382 wide.
        QTest::addColumn<double>("right");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("note"); // after "扩图已完成。"
        // The size asked for has the canvas's proportions, whatever the composer holds; the user is told.
        QTest::newRow("square chosen, 1382 × 1024 canvas")
            << "1024x1024" << QSize(1024, 1024) << 0.35 << "1536x1024"
            << "扩图画布为 1382x1024，已按画布的形状改为 1536x1024 发送（所选尺寸 1024x1024）。";
        // The canvas is 200 + 70 = 270 wide and 100 high, a ratio of 2.7. The chosen 1536x1024 is
        // 1.5 and 2048x1152 is about 1.78, so the wider size is sent although it does not match
        // exactly.
        QTest::newRow("3:2 chosen, 270 × 100 canvas")
            << "1536x1024" << QSize(200, 100) << 0.35 << "2048x1152"
            << "扩图画布为 270x100，已按画布的形状改为 2048x1152 发送（所选尺寸 1536x1024）。";
        // 128 + 64 = 192 by 128 is exactly 3:2, so the chosen size already fits and the notice
        // gets no addition.
        QTest::newRow("3:2 chosen, 3:2 canvas") << "1536x1024" << QSize(128, 128) << 0.5 << "1536x1024"
                                                << "";
        // The canvas is the same 270 x 100 as above, but "auto" passes through unchanged and
        // nothing is said about sizes.
        QTest::newRow("auto leaves the size to the service") << "auto" << QSize(200, 100) << 0.35 << "auto"
                                                             << "";
    }
    void outpaintExtendsTheCanvas()
    {
        QFETCH(QString, chosen);
        QFETCH(QSize, source);
        QFETCH(double, right);
        QFETCH(QString, sent);
        QFETCH(QString, note);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        w.composer()->updateSize(chosen);
        // The second of the four fractions extends the right side; the other three stay zero, so
        // the source keeps its place at the left edge.
        f.dialogs.outpaintAnswers.enqueue(OutpaintRequest{QStringLiteral("向右扩展"), 0, right, 0, 0});

        w.edits()->outpaint(sourceAsset(source));
        QVERIFY(waitUntil([&] { return !w.lock()->isSending(); }));
        QCOMPARE(f.dialogs.errors, QStringList());
        // The size change is told in the same notice as the completion, not in a second one.
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("扩图已完成。") + note);
        QCOMPARE(f.dialogs.outpaintDialogs, 1);
        QCOMPARE(w.draft()->options().size(), chosen); // the composer keeps its choice

        const auto received = m_service->lastRequest();
        // Unlike inpaint, which uploads the stored source under its own name, outpaint uploads a
        // picture prepared for the larger canvas.
        QCOMPARE(text(partNamed(received, "image")["filename"]), QStringLiteral("outpaint_source.png"));
        QCOMPARE(text(partNamed(received, "mask")["filename"]), QStringLiteral("outpaint_mask.png"));
        QCOMPARE(text(partNamed(received, "size")["value"]), sent);
        // The size is also written at the end of the prompt. It must be the size actually sent,
        // not the one chosen in the composer, or the two would contradict each other. On failure
        // the whole prompt is printed.
        QVERIFY2(text(partNamed(received, "prompt")["value"])
                     .endsWith(QStringLiteral("尺寸 %1；质量 auto。").arg(sent)),
                 qPrintable(text(partNamed(received, "prompt")["value"])));

        const ChatMessage answer = w.timeline()->messages().last();
        // The session starts empty, so a count of one shows that the edit adds only the answer and
        // no separate user message.
        QCOMPARE(w.timeline()->messages().size(), 1);
        QCOMPARE(answer.generationOptions()->size(), sent); // what a retry sends again
        QVERIFY(waitForBytes(w, *answer.id()));
        // The service answers at the size asked for (the canvas's own for "auto"), the canvas stretched to
        // it: the source stays on the left, the right is new.
        const QImage edited = imageOf(*f.store, messageById(w, *answer.id()));
        // The extension comes from the same function as the application's, so rounding cannot
        // differ: a 200 pixel source with 0.35 gives 270.
        const int width = source.width() + EditImages::outpaintExtension(right, source.width());
        // For a named size the text is split at the "x": "1536x1024" becomes 1536 and 1024.
        QCOMPARE(edited.size(), sent == QLatin1String("auto")
                                    ? QSize(width, source.height())
                                    : QSize(sent.section(u'x', 0, 0).toInt(), sent.section(u'x', 1).toInt()));
        // The source fills about 74% of the width in the 0.35 rows and 67% in the 0.5 row,
        // stretched or not. A sample at 30% therefore falls in the source and one at 95% in the
        // added strip.
        QCOMPARE(QColor(edited.pixel(edited.width() * 3 / 10, edited.height() / 2)), kSourceColour);
        const QColor added(edited.pixel(edited.width() * 95 / 100, edited.height() / 2));
        // White is excluded as well, so an added strip that came back blank white would not pass
        // as new content.
        QVERIFY(added != kSourceColour && added != QColor(Qt::white));
        // Its prompt stays with the image once the fetched bytes have replaced the URL.
        QVERIFY(waitUntil([&] {
            // The list is read again on each poll, and the emptiness check must come first because
            // front() needs an entry.
            const auto history = w.historyList()->entries();
            return !history.isEmpty() && history.front().hasStoredBytes;
        }));
        QCOMPARE(w.historyList()->entries().front().prompt, QStringLiteral("向右扩展"));
    }

    void failedSourceDownloadIsReported_data()
    {
        // True runs the row through inpaint, false through outpaint. Another test reuses these
        // rows, so the column name has to suit both.
        QTest::addColumn<bool>("inpaint");
        QTest::newRow("inpaint") << true;
        QTest::newRow("outpaint") << false;
    }
    void failedSourceDownloadIsReported()
    {
        QFETCH(bool, inpaint);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // The address points at the local service, so the failure is a real HTTP 404 response and
        // not a connection error.
        const auto missing =
            GeneratedImageAsset::fromUrl(m_service->origin() + "/files/missing.png", "m.png", "image/png");
        if (inpaint) {
            f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("星空"), {{{0.5, 0.5}}}, 0.05});
            w.edits()->inpaint(missing);
        } else {
            f.dialogs.outpaintAnswers.enqueue(OutpaintRequest{QStringLiteral("星空"), 0.1, 0, 0, 0});
            w.edits()->outpaint(missing);
        }
        QVERIFY(waitUntil([&] { return !f.dialogs.errors.isEmpty(); }));
        // Comparing the whole list proves there was exactly one error. The dialog's text has the
        // "Exception: " prefix, while the preview's failure text below goes without it.
        QCOMPARE(f.dialogs.errors,
                 QStringList{(inpaint ? QStringLiteral("局部重绘失败：") : QStringLiteral("扩图失败：")) +
                             QStringLiteral("Exception: 图片下载失败：HTTP 404")});
        if (inpaint) {
            // The editor's preview read the address the same way, and said why it shows nothing.
            awaitTask(f.dialogs.inpaintEditors.front()->previewReady());
            QCOMPARE(f.dialogs.inpaintEditors.front()->previewFailure(),
                     QStringLiteral("图片下载失败：HTTP 404"));
        }
        // In the outpaint row nothing is awaited after the error appears, so the lock must already
        // be free when the user is told.
        QVERIFY(!w.lock()->isSending());
        QVERIFY(w.timeline()->messages().isEmpty());
        QVERIFY(awaitFuture(f.store->loadMessages(w.sessionList()->activeSession()->id)).isEmpty());
    }

    /// A picture known by its address is read once, as every view reads it: the editor's preview shows it
    /// and the edit sends it.
    void addressPictureIsPreviewedAndEditedFromOneRequest()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // The picture is generated with a separate client, so the workspace knows nothing of it
        // but the address passed in later.
        HttpClient http;
        QNetworkRequest generate(QUrl(m_service->origin() + "/v1/images/generations"));
        generate.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        generate.setRawHeader("Authorization", "Bearer k");
        const HttpResult generated = awaitTask(http.post(generate, R"({"prompt":"p","size":"1024x1024"})"));
        const auto url = QString::fromStdString(
            nlohmann::ordered_json::parse(generated.body.toStdString())["data"][0]["url"].get<std::string>());
        // The mode is switched only after the generation above, which had to answer with a URL for
        // this test to have an address.
        m_service->setBehaviour({{"mode", "b64"}}); // the answer brings its bytes: no fetch of its own
        // The baseline is taken just before the edit, so only file requests made from here on
        // count in the difference checked at the end.
        const int filesBefore = m_service->lastRequest()["fileRequestCount"];

        f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("星空"), {{{0.5, 0.5}}}, 0.05});
        w.edits()->inpaint(GeneratedImageAsset::fromUrl(url, "a.png", "image/png"));
        // Waiting for a notice or an error lets a failed edit end the wait at once, and the next
        // comparison then shows its message.
        QVERIFY(waitUntil([&] { return !f.dialogs.notices.isEmpty() || !f.dialogs.errors.isEmpty(); }));
        QCOMPARE(f.dialogs.errors, QStringList());
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("局部重绘已完成。"));
        awaitTask(f.dialogs.inpaintEditors.front()->previewReady());
        QCOMPARE(f.dialogs.inpaintEditors.front()->previewStatus(), InpaintEditor::PreviewStatus::Ready);
        // The preview is expected at 960 x 960 although 1024x1024 was requested, so preview pixels
        // must not be taken for picture pixels.
        QCOMPARE(f.dialogs.inpaintEditors.front()->previewImage().size(), QSize(960, 960));
        // If the preview and the edit each downloaded the picture, the difference would be 2.
        QCOMPARE(int(m_service->lastRequest()["fileRequestCount"]) - filesBefore, 1);
    }

    void failedEditIsToldByItsMessageAlone_data() { failedSourceDownloadIsReported_data(); }
    /// The answer "生成失败：…" is stored and offers to send the edit again; no dialog repeats it.
    void failedEditIsToldByItsMessageAlone()
    {
        QFETCH(bool, inpaint);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "error-json"}, {"status", 429}});
        if (inpaint) {
            f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("星空"), {{{0.5, 0.5}}}, 0.05});
            w.edits()->inpaint(sourceAsset(QSize(64, 64)));
        } else {
            f.dialogs.outpaintAnswers.enqueue(OutpaintRequest{QStringLiteral("星空"), 0.1, 0, 0, 0});
            w.edits()->outpaint(sourceAsset(QSize(64, 64)));
        }
        // Both conditions are needed: an empty timeline with a free lock would mean nothing has
        // been answered, and a message with the lock held that the edit is still finishing.
        QVERIFY(waitUntil([&] { return !w.timeline()->messages().isEmpty() && !w.lock()->isSending(); }));
        const QList<ChatMessage> stored =
            awaitFuture(f.store->loadMessages(w.sessionList()->activeSession()->id));
        QCOMPARE(stored.size(), 1);
        QVERIFY2(stored.front().text().startsWith(QStringLiteral("生成失败：")),
                 qPrintable(stored.front().text()));
        // The request is looked up by the failed answer's id, so the stored failure must keep its
        // link to what was sent.
        QVERIFY(awaitFuture(f.store->loadRequestForAnswer(*stored.front().id())).has_value());
        QCOMPARE(f.dialogs.errors, QStringList());
    }

    void editsJoinTheQueueWhileGenerating()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // Each answer is held back for a second, which keeps the first job running while the two
        // edits are added behind it.
        m_service->setBehaviour({{"mode", "b64"}, {"delayMs", 1000}});
        w.draft()->setText(QStringLiteral("一只猫"));
        w.sending()->handleSend();
        // Waiting for each job to appear before starting the next fixes the queue order that the
        // later checks rely on.
        QVERIFY(waitUntil([&] { return w.queue()->rowCount() == 1; }));
        f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("星空"), {{{0.5, 0.5}}}, 0.05});
        w.edits()->inpaint(sourceAsset(QSize(64, 64)));
        QVERIFY(waitUntil([&] { return w.queue()->rowCount() == 2; }));
        f.dialogs.outpaintAnswers.enqueue(OutpaintRequest{QStringLiteral("海面"), 0.25, 0.25, 0, 0});
        w.edits()->outpaint(sourceAsset(QSize(64, 64)));
        QVERIFY(waitUntil([&] { return w.queue()->rowCount() == 3; }));
        // The running job has no place in the line: jobs()[0] is being generated, jobs()[1] waits
        // first and jobs()[2] second.
        QCOMPARE(w.queue()->statusText(w.queue()->jobs()[2].id), QStringLiteral("排队中 · 第 2 个"));
        QVERIFY(waitUntil([&] { return !w.lock()->isSending() && !w.hasRunningFlows(); }));
        QStringList paths;
        // The full request list is compared, so it shows both that the jobs ran in queue order and
        // that none was sent twice.
        for (const auto &request : m_service->requests())
            paths << QString::fromStdString(request["path"].get<std::string>());
        QCOMPARE(paths, QStringList({"/v1/images/generations", "/v1/images/edits", "/v1/images/edits"}));
        QCOMPARE(f.dialogs.errors, QStringList());
    }

    void cancelledOrRefusedEditsChangeNothing_data()
    {
        QTest::addColumn<bool>("inpaint");
        QTest::addColumn<QString>("prompt"); // empty: the editor or dialog was closed without a request
        QTest::addColumn<QString>("notice");
        QTest::newRow("editor closed") << true << QString() << QString();
        QTest::newRow("dialog closed") << false << QString() << QString();
        QTest::newRow("inpaint prompt refused")
            << true << "把衣服去掉"
            << "当前参考图编辑描述风险较高，请避免使用去衣、裸体化等要求。";
        QTest::newRow("outpaint prompt refused")
            << false << "把衣服去掉"
            << "当前参考图编辑描述风险较高，请避免使用去衣、裸体化等要求。";
    }
    void cancelledOrRefusedEditsChangeNothing()
    {
        QFETCH(bool, inpaint);
        QFETCH(QString, prompt);
        QFETCH(QString, notice);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        w.draft()->setText(QStringLiteral("草稿"));
        QSignalSpy state(w.lock(), &GenerationLock::sendingChanged);
        const QString before = text(m_service->lastRequest()["requestCount"]);
        if (inpaint) {
            // An empty prompt in the data row is queued as nullopt, which stands for the user
            // closing the editor without a request.
            f.dialogs.inpaintAnswers.enqueue(
                prompt.isEmpty() ? std::nullopt : std::optional(InpaintRequest{prompt, {{{0.5, 0.5}}}, 0.1}));
            w.edits()->inpaint(sourceAsset(QSize(64, 64)));
        } else {
            f.dialogs.outpaintAnswers.enqueue(
                prompt.isEmpty() ? std::nullopt : std::optional(OutpaintRequest{prompt, 0, 0.35, 0, 0}));
            w.edits()->outpaint(sourceAsset(QSize(64, 64)));
        }
        // Nothing is expected to happen, so there is no result to wait for; pending events are run
        // once to let a flow that should have stopped show itself.
        QCoreApplication::processEvents();
        // Exactly one editor or dialog opened in each row, including the refused ones: the prompt
        // is judged after the user has entered it.
        QCOMPARE(f.dialogs.inpaintEditors.size() + f.dialogs.outpaintDialogs, 1);
        // Closing is silent, while a refused prompt gives exactly one notice and no error.
        QCOMPARE(f.dialogs.notices, notice.isEmpty() ? QStringList() : QStringList{notice});
        QVERIFY(f.dialogs.errors.isEmpty());
        QVERIFY(!w.lock()->isSending());
        QCOMPARE(state.size(), 0); // isSending was never set
        QVERIFY(w.timeline()->messages().isEmpty());
        QCOMPARE(w.draft()->text(), QStringLiteral("草稿"));
        QCOMPARE(text(m_service->lastRequest()["requestCount"]), before);
    }

    void outpaintNeedsAnImage()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // The asset has neither bytes nor an address, so there is nothing to extend. The refusal
        // comes within the call itself, before a dialog opens, and no events need to run.
        w.edits()->outpaint(GeneratedImageAsset({}, {}, "x.png", "image/png"));
        QCOMPARE(f.dialogs.notices, QStringList{QStringLiteral("当前图片暂时无法用于扩图。")});
        QCOMPARE(f.dialogs.outpaintDialogs, 0);
    }

    void answerThatIgnoredTheMaskCanBeRepaired()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        // In this mode the service changes the picture beyond the mask, which is what the review
        // is meant to notice.
        m_service->setBehaviour({{"mode", "repaint-all"}});
        const QSize size(300, 200);
        const GeneratedImageAsset source = sourceAsset(size);
        const InpaintRequest request{QStringLiteral("换成月亮"), {{{0.5, 0.5}}}, 0.1};
        f.dialogs.inpaintAnswers.enqueue(request);
        QSignalSpy reviewed(w.edits(), &EditController::answerReviewed);
        w.edits()->inpaint(source);
        // The note depends on the review, so the test waits for its signal and not merely for the
        // lock to be released.
        QVERIFY(waitUntil([&] { return reviewed.size() == 1; }));
        const qint64 answerId = reviewed[0][0].toLongLong();
        QCOMPARE(w.timeline()->model()->noteOf(answerId), QStringLiteral("服务商修改了涂抹区域以外的内容"));
        // The answer is the only message, so it is row 0. Reading the role checks what a view
        // would get, beside the direct noteOf() lookup.
        const QModelIndex row = w.timeline()->model()->index(0);
        QCOMPARE(row.data(MessageListModel::NoteRole).toString(),
                 QStringLiteral("服务商修改了涂抹区域以外的内容"));
        const QImage answer = imageOf(*f.store, messageById(w, answerId));

        w.edits()->keepOnlyBrushedRegion(answerId);
        // The lock alone would not do, since it may be free before the repair takes it; the second
        // message shows that the repair has delivered.
        QVERIFY(waitUntil([&] { return !w.lock()->isSending() && w.timeline()->messages().size() == 2; }));
        QCOMPARE(f.dialogs.errors, QStringList());
        const ChatMessage repaired = w.timeline()->messages().last();
        QCOMPARE(repaired.text(), QStringLiteral("已只保留涂抹区域。"));
        QCOMPARE(repaired.role(), Role::bot);
        QCOMPARE(w.timeline()->messages().first().id(), answerId); // the answer stays
        // The note goes once the repair exists, although the answer it was attached to stays in
        // place.
        QCOMPARE(w.timeline()->model()->noteOf(answerId), QString());
        const QList<ChatMessage> stored =
            awaitFuture(f.store->loadMessages(w.sessionList()->activeSession()->id));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.last().text(), QStringLiteral("已只保留涂抹区域。"));

        // The source outside the brushed disc, the answer inside it.
        const QImage composite = imageOf(*f.store, repaired);
        QCOMPARE(composite.size(), size);
        const QImage mask = EditImages::renderInpaintMask(request.strokes, size, request.brushRatio);
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Fully opaque mask pixels must show the source and fully transparent ones the
                // answer. Values in between, where the disc's edge is softened, match neither
                // exactly and are not compared.
                const int alpha = qAlpha(mask.pixel(x, y));
                if (alpha == 255)
                    wrong += composite.pixel(x, y) != kSourceColour.rgb();
                else if (alpha == 0)
                    wrong += composite.pixel(x, y) != answer.pixel(x, y);
            }
        }
        QCOMPARE(wrong, 0);
    }
};

QTEST_MAIN(TestEditFlows)
#include "tst_edit_flows.moc"
