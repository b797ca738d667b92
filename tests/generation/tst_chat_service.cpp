/*
 * Runs OpenAIChatService against a local image service whose answers each test scripts, and checks
 * both ends: the response or failure the caller gets, and the request the service recorded. One
 * service process is shared by all tests, while init() resets the settings and the scripted
 * behaviour before each test and each data row. Inside a test the order matters: settings come
 * before the client is built, the behaviour before the request it is meant for, and the recorded
 * request is read after the answer. requestOf() turns a route name from a data row into a request,
 * and failureOf() turns its failure into comparable text. A few tests call the Retry-After and
 * error page helpers directly.
 */
#include "AsyncTestSupport.h"
#include "ErrorPage.h"
#include "EventLoopWatchdog.h"
#include "Failure.h"
#include "ImageFixtures.h"
#include "ImageServiceProcess.h"
#include "MultipartFormBody.h"
#include "OpenAIChatService.h"
#include "RateLimit.h"

#include "Settings.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QTimeZone>

using Json = nlohmann::ordered_json;

namespace {

/// A JSON value as text, so that QCOMPARE sees two strings.
QString text(const Json &value)
{
    // A string is taken without the quotes dump() would add, so "auto" gives auto, while the
    // number 1 gives 1 and true gives true.
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// ordered_json keeps keys in the order of the document, so comparing this list checks the order of
// the fields and that no extra one was sent.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys << QString::fromStdString(key);
    return keys;
}

QByteArray png(QSize size, QColor colour, bool transparentLeftHalf = false)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    if (transparentLeftHalf) {
        QPainter painter(&image);
        // With the default mode, painting a transparent colour changes nothing. Source mode
        // replaces the pixels, alpha included.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // For a width of 200 this clears x = 0 to 99; the right half keeps the full colour.
        painter.fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::transparent);
    }
    return encodePng(image);
}

// The bytes are PNG whatever `mimeType` says, so a test can declare a type that does not match the
// content, or one that is malformed.
ChatImageAttachment reference(const QString &name, QColor colour, const QString &mimeType = "image/png")
{
    return ChatImageAttachment(png(QSize(64, 64), colour), name, mimeType);
}

/// `deadlineMs` is only a safety net; answers of tens of MB take long on a loaded machine.
QString failureOf(QCoro::Task<ChatResponse> task, int deadlineMs = 20000)
{
    try {
        awaitTask(std::move(task), deadlineMs);
    } catch (...) {
        // Catches everything, so that failures of the app and other exceptions are compared
        // through the same text form.
        return failureText(std::current_exception());
    }
    // A request that succeeds against expectation returns this marker, which matches no expected
    // text and reads clearly in the test log.
    return QStringLiteral("<no failure>");
}

// A supported size and quality, which reach the service unchanged; used where the options
// themselves are not under test.
const ImageGenerationOptions kSquare(QStringLiteral("1024x1024"), QStringLiteral("low"));

/// A request of the kind `route` names: a generation ("generate", "relay"), one with a reference image
/// ("references") or an inpaint ("edit", "relay edit"). The relay route is the settings' choice.
QCoro::Task<ChatResponse> requestOf(OpenAIChatService &service, const QString &route,
                                    GenerationStop stop = {},
                                    OpenAIChatService::PartialImageSink onPartial = {})
{
    // Matches both "edit" and "relay edit". The function does not choose the relay itself: the
    // caller must have set RELAY_API_BASE_URL before building the service.
    if (route.endsWith("edit")) {
        const ChatImageAttachment source(png(QSize(64, 64), Qt::blue), "source.png", "image/png");
        const ChatImageAttachment mask(png(QSize(64, 64), Qt::white, true), "mask.png", "image/png");
        return service.editGeneratedImage(source, mask, kSquare, "门", stop, std::move(onPartial));
    }
    // Any other route, such as "relay" or "streamed generate", becomes a generation without
    // references.
    const QList<ChatImageAttachment> references =
        route == "references" ? QList{reference("r.png", Qt::red)} : QList<ChatImageAttachment>{};
    return service.sendMessage(references, kSquare, "灯塔", stop, std::move(onPartial));
}

/// The "stream" and "partial_images" a request carried, as "stream=… partial_images=…" (empty when neither).
QString streamParameters(const Json &request)
{
    QStringList sent;
    // A generation carries its parameters in a JSON body, an edit in multipart parts. Both places
    // are read, so the tests need not know which form a route uses.
    if (request.contains("json")) {
        for (const char *name : {"stream", "partial_images"}) {
            // `request` is const, and indexing a const Json with a key it lacks is not allowed, so
            // the key is looked up first.
            if (request["json"].contains(name))
                sent << QString::fromLatin1(name) + u'=' + text(request["json"][name]);
        }
    }
    // A request without parts gives an empty array here, and the loop is skipped.
    for (const Json &part : request.value("parts", Json::array())) {
        const QString name = text(part["name"]);
        if (name == "stream" || name == "partial_images")
            sent << name + u'=' + text(part["value"]);
    }
    return sent.join(u' ');
}

} // namespace

// The service process lives as long as the test object. What a test changes in the settings or the
// behaviour lasts only until the next init().
class TestChatService : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;
    FixedSettings m_settings;

private slots:
    // Started once for the whole class; the tests tell their requests apart by resetting the
    // behaviour and by comparing counts.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    // Qt Test calls this before every test function and again before every data row, so a relay
    // address, model or removed key set by one row cannot reach the next.
    void init()
    {
        m_settings = FixedSettings{{QStringLiteral("OPENAI_BASE_URL"), m_service->origin()},
                                   {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("test-key")}};
        // An empty behaviour brings back the service's default answer, which gives the picture as
        // a URL.
        m_service->setBehaviour({});
    }

    void generationWithUrlAnswer()
    {
        OpenAIChatService service(m_settings);
        const ChatResponse response = awaitTask(
            service.sendMessage({}, ImageGenerationOptions("999x1", "high"), QStringLiteral("一只猫")));
        QCOMPARE(response.text, QStringLiteral("已完成图片生成，共 1 张。"));
        QCOMPARE(response.images.size(), 1);
        // A URL answer leaves the picture on the service: the attachment holds its address, and
        // its file name is the address's last part.
        QVERIFY(response.images[0].imageUrl()->startsWith(m_service->origin() + "/files/"));
        QVERIFY(response.images[0].imageUrl()->endsWith(response.images[0].fileName()));

        const Json request = m_service->lastRequest();
        QCOMPARE(text(request["path"]), "/v1/images/generations");
        QCOMPARE(text(request["hasAuthorization"]), "true");
        QCOMPARE(text(request["headers"]["content-type"]), "application/json");
        const Json &body = request["json"];
        // The exact list also proves that no stream parameter is sent with these settings.
        QCOMPARE(keysOf(body), QStringList({"model", "prompt", "n", "size", "quality", "output_format",
                                            "response_format"}));
        // init() sets no model, so this is the client's own default.
        QCOMPARE(text(body["model"]), "gpt-image-2");
        QCOMPARE(text(body["size"]), "auto"); // unsupported size sent as auto
        // The requirements added to the prompt name the size that is really sent: 999x1 turns into
        // auto here too, while the quality stays high.
        QCOMPARE(QString::fromStdString(body["prompt"]),
                 QStringLiteral("一只猫\n\n生成要求：尺寸 auto；质量 high。"));
        QCOMPARE(text(body["n"]), "1");
    }

    void answerShapesFromTheService_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        // True when the picture itself comes in the answer, false when the answer only names its
        // address.
        QTest::addColumn<bool>("bytes");
        QTest::newRow("b64") << "b64"
                             << "已完成图片生成，共 1 张。" << true;
        // In the two chat rows the text comes from the service's message; in the Base64 row the
        // client writes its own sentence with the number of images.
        QTest::newRow("chat markdown") << "chat-markdown"
                                       << "已为你生成图片：" << false;
        QTest::newRow("chat parts") << "chat-parts"
                                    << "这是生成结果。" << false;
    }
    void answerShapesFromTheService()
    {
        QFETCH(QString, mode);
        QFETCH(bool, bytes);
        m_service->setBehaviour({{"mode", mode}});
        OpenAIChatService service(m_settings);
        const ChatResponse response = awaitTask(service.sendMessage({}, kSquare, QStringLiteral("sea")));
        QTEST(response.text, "text");
        QCOMPARE(response.images.size(), 1);
        QCOMPARE(response.images[0].hasBytes(), bytes);
        // Only a picture that came as bytes can be decoded here; for an address the optional would
        // be empty.
        if (bytes)
            QCOMPARE(QImage::fromData(*response.images[0].imageBytes()).size(), QSize(1024, 1024));
    }

    /// A large answer is read off the UI thread (its JSON, its Base64, its picture's header): the loop keeps
    /// turning while it is.
    void largeAnswersLeaveTheUiThreadFree()
    {
        // 3600 x 3600 pixels of 3 bytes make 38,880,000 bytes, and Base64 turns every 3 bytes into
        // 4 characters: 51,840,000.
        QImage picture(3600, 3600, QImage::Format_RGB888); // 39 MB as PNG, 52 MB in Base64
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        // A single colour would otherwise compress to a tiny file, and the answer would no longer
        // be large enough to block anything.
        QVERIFY(buffer.open(QIODevice::WriteOnly) &&
                picture.save(&buffer, "PNG", 100)); // stored uncompressed
        m_service->setBehaviour(
            {{"answer", QJsonObject{{"data", QJsonArray{QJsonObject{
                                                 {"b64_json", QString::fromLatin1(png.toBase64())}}}}}}});
        OpenAIChatService service(m_settings);
        // Made only now, because encoding the picture and handing it to the service above keeps
        // this very thread busy and would count against the client.
        EventLoopWatchdog watchdog;
        const ChatResponse response = awaitTask(service.sendMessage({}, kSquare, QStringLiteral("灯塔")));
        // Judged right after the answer, before the byte comparison below adds work of its own to
        // this thread.
        QVERIFY2(watchdog.responsive(), qPrintable(watchdog.verdict()));
        QCOMPARE(response.images.size(), 1);
        QCOMPARE(*response.images[0].imageBytes(), png);
    }

    void answersReportWhatTheyCost_data()
    {
        QTest::addColumn<bool>("relay");
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("hasUsage");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("fileSize");
        const QJsonObject official{{"mode", "official"}};
        QTest::newRow("direct, official shape") << false << official << true << "gpt-image-1"
                                                << "1024x1024";
        // Over the relay the usage is kept but its model stays empty, although the test sets
        // OPENAI_IMAGE_MODEL for every row.
        QTest::newRow("relay, official shape") << true << official << true << ""
                                               << "1024x1024";
        // Nothing reported: the file is named after the size read from the picture.
        QTest::newRow("no usage") << false << QJsonObject{{"mode", "b64"}} << false << ""
                                  << "1024x1024";
        // A usage report of the wrong type is dropped as a whole, while the picture is still
        // delivered.
        QTest::newRow("usage is text")
            << false << QJsonObject{{"mode", "official"}, {"usage", "lots"}} << false << ""
            << "1024x1024";
        QTest::newRow("usage is null")
            << false << QJsonObject{{"mode", "official"}, {"usage", QJsonValue()}} << false << ""
            << "1024x1024";
        // One impossible count discards the entire report, including the output count of 5 that
        // could have been read.
        QTest::newRow("negative count")
            << false
            << QJsonObject{{"mode", "official"},
                           {"usage", QJsonObject{{"input_tokens", -1}, {"output_tokens", 5}}}}
            << false << ""
            << "1024x1024";
    }
    void answersReportWhatTheyCost()
    {
        QFETCH(bool, relay);
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, hasUsage);
        QFETCH(QString, fileSize);
        // Names the model that the direct row expects to find in its usage.
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("gpt-image-1"));
        if (relay)
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        m_service->setBehaviour(behaviour);
        OpenAIChatService service(m_settings);
        const ChatResponse response =
            awaitTask(service.sendMessage({}, ImageGenerationOptions(), QStringLiteral("sea")));

        // A report that cannot be read never costs the image.
        QCOMPARE(response.images.size(), 1);
        QVERIFY(response.images[0].hasBytes());
        // The size in the file name has to be right in every row, also in those where no usage
        // could be read.
        QVERIFY2(response.images[0].fileName().startsWith("packy_" + fileSize + "_"),
                 qPrintable(response.images[0].fileName()));
        QCOMPARE(response.usage.has_value(), hasUsage);
        // Ends the row here, because `usage` is empty and everything below reads it.
        if (!hasUsage)
            return;
        QTEST(response.usage->model, "model");
        QCOMPARE(response.reportedSize, QStringLiteral("1024x1024"));
        QCOMPARE(response.reportedQuality, QStringLiteral("medium"));
        QCOMPARE(response.outputFormat, QStringLiteral("png"));
        // The composed prompt's text and no reference image, as the service counted them, in its order.
        const qint64 textTokens =
            (QStringLiteral("sea\n\n生成要求：尺寸 auto；质量 auto。").toUtf8().size() + 3) / 4;
        // The composed prompt is 48 bytes of UTF-8, so (48 + 3) / 4 gives 12 text tokens, and the
        // total is 1056 + 12 = 1068. The report is compared byte for byte, so the order of its
        // keys and the lack of spaces count as well.
        QCOMPARE(response.usage->json,
                 QStringLiteral(R"({"total_tokens":%1,"input_tokens":%2,"output_tokens":1056,)"
                                R"("input_tokens_details":{"text_tokens":%2,"image_tokens":0}})")
                     .arg(textTokens + 1056)
                     .arg(textTokens)
                     .toUtf8());
        QCOMPARE(response.usage->inputTokens, textTokens);
        QCOMPARE(response.usage->outputTokens, 1056);
    }

    void usageIsKeptWithoutTheKey()
    {
        // A careless server repeating the request's credentials inside its usage report.
        m_service->setBehaviour(
            {{"mode", "official"},
             {"usage", QJsonObject{{"input_tokens", 1}, {"output_tokens", 2}, {"note", "Bearer test-key"}}}});
        OpenAIChatService service(m_settings);
        const ChatResponse response = awaitTask(service.sendMessage({}, kSquare, QStringLiteral("sea")));
        QVERIFY(response.usage);
        // The report is kept as JSON text, so the key has to be removed from inside it. The output
        // count below shows that the rest of the report survives this.
        QVERIFY2(!response.usage->json.contains("test-key"), response.usage->json.constData());
        QCOMPARE(response.usage->outputTokens, 2);
    }

    void referenceImagesGoThroughTheEditEndpoint()
    {
        OpenAIChatService service(m_settings);
        // Four declared types: a correct one, a JPEG type, one without a slash, and one that tries
        // to add a header line. All four pictures are PNG data.
        const QList<ChatImageAttachment> references{
            reference("one.png", Qt::red), reference("two.jpg", Qt::green, "image/jpeg"),
            reference("three.bin", Qt::blue, "png"),
            reference("four.png", Qt::blue, "image/png\r\nX-Injected: 1")};
        // A prompt of blanks counts as empty; the client puts its own sentence in its place, as
        // the second part below shows.
        const ChatResponse response =
            awaitTask(service.sendMessage(references, kSquare, QStringLiteral("  ")));
        QCOMPARE(response.text, QStringLiteral("已完成参考图生成，共 1 张。"));

        const Json request = m_service->lastRequest();
        QCOMPARE(text(request["path"]), "/v1/images/edits");
        QCOMPARE(text(request["hasAuthorization"]), "true");
        const Json &parts = request["parts"];
        QStringList names;
        for (const auto &part : parts)
            names << QString::fromStdString(part["name"]);
        // The eight text fields come first, so the four pictures are parts 8 to 11. All of them
        // repeat the name "image", in the order they were attached.
        QCOMPARE(names,
                 QStringList({"model", "prompt", "n", "size", "quality", "output_format", "response_format",
                              "input_fidelity", "image", "image", "image", "image"}));
        QCOMPARE(QString::fromStdString(parts[1]["value"]),
                 QStringLiteral("请基于输入图片生成新的画面。\n\n生成要求：尺寸 1024x1024；质量 low。"));
        // The prompt is not plain ASCII, so its part states its charset and a binary transfer
        // encoding.
        QCOMPARE(text(parts[1]["contentType"]), "text/plain; charset=utf-8");
        QCOMPARE(text(parts[1]["transferEncoding"]), "binary");
        QCOMPARE(text(parts[0]["contentType"]), ""); // plain ASCII fields carry no type
        QCOMPARE(text(parts[7]["value"]), "high");
        QCOMPARE(text(parts[8]["filename"]), "one.png");
        QCOMPARE(text(parts[8]["contentType"]), "image/png");
        // The declared type is sent as it is, although the data is PNG: the client does not
        // correct it from the content.
        QCOMPARE(text(parts[9]["contentType"]), "image/jpeg");
        // "png" alone is not a media type, so the part falls back to the general binary type.
        QCOMPARE(text(parts[10]["contentType"]), "application/octet-stream");
        QCOMPARE(text(parts[11]["contentType"]), "application/octet-stream"); // no header smuggled in
        QCOMPARE(text(parts[11]["filename"]), "four.png");
    }

    void editWithMaskRepaintsTheTransparentArea()
    {
        m_service->setBehaviour({{"mode", "b64"}});
        OpenAIChatService service(m_settings);
        // The picture is one flat colour, so any pixel that differs from it afterwards was
        // repainted.
        const ChatImageAttachment source(png(QSize(200, 100), QColor(10, 20, 30)), "source.png", "image/png");
        const ChatImageAttachment mask(png(QSize(200, 100), Qt::white, true), "inpaint_mask.png",
                                       "image/png");
        const ChatResponse response =
            awaitTask(service.editGeneratedImage(source, mask, ImageGenerationOptions("auto", "auto"), "门"));
        const QImage result = QImage::fromData(*response.images[0].imageBytes());
        QCOMPARE(result.size(), QSize(200, 100));
        // The mask is transparent for x = 0 to 99. The point at x = 150 must therefore keep its
        // colour, and the one at x = 50 must have a new one.
        QCOMPARE(result.pixelColor(150, 50), QColor(10, 20, 30)); // kept
        QVERIFY(result.pixelColor(50, 50) != QColor(10, 20, 30)); // repainted

        const Json parts = m_service->lastRequest()["parts"];
        // Eight text fields, then the picture and its mask. The mask has a field name of its own,
        // which sets it apart from a further reference image.
        QCOMPARE(parts.size(), 10u);
        QCOMPARE(text(parts[8]["name"]), "image");
        QCOMPARE(text(parts[9]["name"]), "mask");
        QCOMPARE(text(parts[9]["filename"]), "inpaint_mask.png");
        QCOMPARE(text(parts[9]["contentType"]), "image/png");
    }

    void relayRoutes()
    {
        m_settings.remove(QStringLiteral("OPENAI_API_KEY")); // irrelevant on this route
        // The extra slashes must not end up in the path: the service has to see exactly
        // /v1/chat/generate below.
        m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin() + "//");
        OpenAIChatService service(m_settings);
        // On the relay a generation with a reference stays on the generate path and carries the
        // picture as Base64 inside the JSON; it does not switch to a multipart edit as on the
        // direct route.
        const ChatResponse generated =
            awaitTask(service.sendMessage({reference("r.png", Qt::red)}, kSquare, QStringLiteral("猫")));
        QCOMPARE(generated.images.size(), 1);
        Json request = m_service->lastRequest();
        QCOMPARE(text(request["path"]), "/v1/chat/generate");
        // Neither a key nor an empty Authorization header goes to the relay.
        QCOMPARE(text(request["hasAuthorization"]), "false");
        // The relay gets both the user's own words and the composed prompt with the requirements
        // added.
        QCOMPARE(keysOf(request["json"]),
                 QStringList({"prompt", "composedPrompt", "size", "quality", "referenceImages"}));
        QCOMPARE(QString::fromStdString(request["json"]["prompt"]), QStringLiteral("猫"));
        QCOMPARE(keysOf(request["json"]["referenceImages"][0]),
                 QStringList({"name", "mimeType", "bytesBase64"}));

        const ChatImageAttachment source(png(QSize(64, 64), Qt::gray), "s.png", "image/png");
        const ChatImageAttachment mask(png(QSize(64, 64), Qt::white, true), "outpaint_mask.png", "image/png");
        m_service->setBehaviour({{"mode", "chat-markdown"}});
        // With no prompt given, the composed prompt must still open with the default sentence,
        // which is checked below.
        const ChatResponse edited = awaitTask(service.editGeneratedImage(source, mask, kSquare, QString()));
        QCOMPARE(edited.text, QStringLiteral("已为你生成图片："));
        QCOMPARE(edited.images.size(), 1);
        // `request` still holds the earlier generation and has to be fetched again to see the
        // edit.
        request = m_service->lastRequest();
        QCOMPARE(text(request["path"]), "/v1/chat/edit-image");
        QCOMPARE(keysOf(request["json"]),
                 QStringList({"prompt", "composedPrompt", "size", "quality", "sourceImage", "maskImage"}));
        QVERIFY(QString::fromStdString(request["json"]["composedPrompt"])
                    .startsWith("请基于输入图片生成新的画面。"));

        // An answer that only says the job is queued holds no picture. It has to fail with advice
        // to the user instead of passing as an empty success.
        m_service->setBehaviour({{"mode", "legacy-queued"}});
        QCOMPARE(failureOf(service.sendMessage({}, kSquare, "x")),
                 QStringLiteral("Exception: 当前线上 Worker 仍是旧版任务队列逻辑，尚未返回最终图片结果。"
                                "请先重新部署已回退到 v1.2.12 的 Worker。"));
        // The old answer form is accepted once it contains the finished picture.
        m_service->setBehaviour({{"mode", "legacy-completed"}});
        QCOMPARE(awaitTask(service.sendMessage({}, kSquare, "x")).images.size(), 1);
    }

    void failureRows_data()
    {
        QTest::addColumn<QByteArray>("apiKey");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // a prefix of the failure's text form
        // An empty key in a row means that the setting is removed, not that it is set to an empty
        // text.
        QTest::newRow("missing key")
            << QByteArray() << "url" << 0
            << "Exception: Missing required environment variable: OPENAI_API_KEY\n"
               "Please set OPENAI_API_KEY in your .env file or environment variables.\n"
               "See .env.example for configuration instructions.";
        // The sample value counts as no key at all and gives the same message as a missing one.
        QTest::newRow("placeholder key")
            << QByteArray("your-api-key-here") << "url" << 0
            << "Exception: Missing required environment variable: OPENAI_API_KEY";
        QTest::newRow("angle placeholder") << QByteArray("<YOUR_OPENAI_API_KEY>") << "url" << 0
                                           << "Exception: 请在环境变量或 .env 文件中填写可用的 API Key。";
        QTest::newRow("html 502")
            << QByteArray("k") << "error-html" << 502
            << "Exception: 图片生成请求失败：HTTP 502 Bad Gateway：502 Bad Gateway bad gateway";
        // A success status does not make the page an answer: it is reported as invalid JSON, and
        // none of its text is quoted.
        QTest::newRow("html page with a success status is unreadable")
            << QByteArray("k") << "error-html" << 200
            << "Exception: 接口返回的内容不是有效的 JSON，无法解析。";
        QTest::newRow("401 json") << QByteArray("k") << "error-json" << 401
                                  << "Exception: 图片生成请求失败：Scripted failure";
        // An empty body has a message of its own, different from the one for a body that is not
        // JSON.
        QTest::newRow("empty 200") << QByteArray("k") << "empty" << 0
                                   << "Exception: 无法解析 PackyAPI 响应。";
        QTest::newRow("no image no text")
            << QByteArray("k") << "nothing" << 0 << "Exception: 接口已返回成功，但没有解析到图片结果。";
    }
    void failureRows()
    {
        QFETCH(QByteArray, apiKey);
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QString, expected);
        if (apiKey.isEmpty())
            m_settings.remove(QStringLiteral("OPENAI_API_KEY"));
        else
            m_settings.set(QStringLiteral("OPENAI_API_KEY"), QString::fromUtf8(apiKey));
        m_service->setBehaviour({{"mode", mode}, {"status", status}});
        OpenAIChatService service(m_settings);
        const QString failure = failureOf(service.sendMessage({}, kSquare, QStringLiteral("p")));
        // Compares a prefix only, because some rows give just the first line of a longer message.
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
        QVERIFY(!failure.contains("test-key") && !failure.contains("Bearer"));
    }

    void busyServersSayWhenToComeBack_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("retryAfter"); // null: no header
        // -1 and 0 differ: 0 is a rate limit that may be retried at once, -1 an ordinary failure
        // without any wait.
        QTest::addColumn<int>("wait");              // seconds; -1: a plain failure, not retried
        QTest::addColumn<QString>("failure");
        const QString kLimited = QStringLiteral(
            "Exception: 图片生成请求失败：Rate limit reached for requests. Please try again later.");
        const QString kBusy =
            QStringLiteral("Exception: 图片生成请求失败：The server is overloaded. Please try again later.");
        QTest::newRow("429, seconds") << "generate" << 429 << QJsonValue(12) << 12 << kLimited;
        QTest::newRow("429 of an edit") << "edit" << 429 << QJsonValue(2) << 2 << kLimited;
        QTest::newRow("429 of the relay") << "relay" << 429 << QJsonValue(3) << 3 << kLimited;
        QTest::newRow("503, seconds") << "references" << 503 << QJsonValue(1) << 1 << kBusy;
        // Without a time to come back at, even a 429 is an ordinary failure.
        QTest::newRow("429 without the header") << "generate" << 429 << QJsonValue() << -1 << kLimited;
        // The time named has already passed, so there is nothing left to wait for; the wait is 0,
        // not negative.
        QTest::newRow("429, a date long past")
            << "generate" << 429 << QJsonValue("Sun, 06 Nov 1994 08:49:37 GMT") << 0 << kLimited;
        // The longest wait accepted is 300 seconds, as the Retry-After rows further down show, so
        // 3600 is treated like no header.
        QTest::newRow("429, an hour: not waited") << "generate" << 429 << QJsonValue(3600) << -1 << kLimited;
        QTest::newRow("429, unreadable") << "generate" << 429 << QJsonValue("soon") << -1 << kLimited;
        // The header alone is not enough: a 500 stays an ordinary failure even with a readable
        // wait.
        QTest::newRow("500 with the header is no rate limit")
            << "generate" << 500 << QJsonValue(2) << -1
            << "Exception: 图片生成请求失败：The server had an error while processing your request.";
    }
    void busyServersSayWhenToComeBack()
    {
        QFETCH(QString, route);
        QFETCH(int, status);
        QFETCH(QJsonValue, retryAfter);
        QFETCH(int, wait);
        if (route.startsWith("relay"))
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        QJsonObject behaviour{{"rateLimitStatus", status}};
        // A null leaves the entry out of the behaviour altogether, which is how a row asks for an
        // answer without the header.
        if (!retryAfter.isNull())
            behaviour.insert("retryAfter", retryAfter);
        m_service->setBehaviour(behaviour);
        OpenAIChatService service(m_settings);
        std::optional<std::chrono::seconds> waited;
        QString failure;
        try {
            awaitTask(requestOf(service, route == "relay" ? "generate" : route));
        } catch (const RateLimited &limited) {
            waited = limited.wait();
            failure = limited.textForm();
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        // The user reads the same text whether or not the failure carries a wait.
        QTEST(failure, "failure");
        QCOMPARE(waited ? int(waited->count()) : -1, wait);
        // The next request is answered: a rate limit is one answer, not a state of the service.
        QVERIFY(!awaitTask(requestOf(service, route == "relay" ? "generate" : route)).images.isEmpty());
    }

    void retryAfterReadsSecondsAndDates_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("wait"); // -1: none
        // Blanks around the number are ignored.
        QTest::newRow("seconds") << QByteArray(" 120 ") << 120;
        // 300 seconds is still accepted and 301 is not, which fixes the limit to the second.
        QTest::newRow("at the limit") << QByteArray("300") << 300;
        QTest::newRow("past the limit") << QByteArray("301") << -1;
        QTest::newRow("negative") << QByteArray("-5") << -1;
        QTest::newRow("a date 90 s ahead") << QByteArray("Fri, 13 Mar 2026 10:01:30 GMT") << 90;
        // Read with its offset this would be 09:01:30 UTC, a past time, and give 0 like the past
        // date in the test above. The -1 shows that a date in this form is not read at all.
        QTest::newRow("a date in another zone") << QByteArray("Fri, 13 Mar 2026 10:01:30 +0100") << -1;
        // One hundred nines fit no integer type. The value has to be refused, not wrapped round to
        // some small number.
        QTest::newRow("endless digits") << QByteArray(100, '9') << -1;
    }
    void retryAfterReadsSecondsAndDates()
    {
        QFETCH(QByteArray, value);
        // The current time is passed in, so the result does not depend on the clock: from 10:00:00
        // to 10:01:30 is 90 seconds.
        const QDateTime now(QDate(2026, 3, 13), QTime(10, 0), QTimeZone::utc());
        const auto wait = RateLimit::retryAfter(429, value, now);
        QTEST(wait ? int(wait->count()) : -1, "wait");
    }

    void serviceValidatesLikeTheRealApi()
    {
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("no-such-model"));
        OpenAIChatService service(m_settings);
        // The service's own error sentence reaches the user, with the client's prefix in front.
        QCOMPARE(failureOf(service.sendMessage({}, kSquare, QStringLiteral("p"))),
                 QStringLiteral("Exception: 图片生成请求失败：Invalid value for 'model': 'no-such-model'."));
    }

    void transportFaultsAreFailures_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("withReference"); // through the edit endpoint
        QTest::addColumn<QString>("failure");
        // A count of 1 shows that the client did not quietly send the request again, which could
        // pay for a second picture.
        QTest::addColumn<int>("requests"); // how many the service received
        // Two messages, for two cases: the connection ended before any reply, or in the middle of
        // one.
        const QString kClosed = QStringLiteral("Exception: 网络连接在服务器回复前断开。");
        const QString kCut = QStringLiteral("Exception: 网络连接在回复传完前断开。");
        QTest::newRow("b64 answer cut short")
            << QJsonObject{{"mode", "b64"}, {"fault", "cut"}, {"cutAfter", 40}} << false << kCut << 1;
        // The cut is reported in place of the status 500, because the error text never arrived
        // whole.
        QTest::newRow("500 answer cut short")
            << QJsonObject{{"mode", "error-json"}, {"status", 500}, {"fault", "cut"}, {"cutAfter", 10}}
            << false << kCut << 1;
        QTest::newRow("closed before answering") << QJsonObject{{"fault", "close"}} << false << kClosed << 1;
        // A connection closed after a long wait is treated like one closed at once: one request
        // and the same message.
        QTest::newRow("closed 5 s after the request")
            << QJsonObject{{"fault", "close"}, {"delayMs", 5000}} << false << kClosed << 1;
        QTest::newRow("edit closed before answering")
            << QJsonObject{{"fault", "close"}} << true << kClosed << 1;
        QTest::newRow("edit closed 5 s after the request")
            << QJsonObject{{"fault", "close"}, {"delayMs", 5000}} << true << kClosed << 1;
        QTest::newRow("stall after the headers") << QJsonObject{{"fault", "stall"}, {"inactivityMs", 300}}
                                                 << false << "Exception: 网络请求超时（300 毫秒无数据）" << 1;
        // The inactivity limit also covers the time before the first byte: the answer is due after
        // 5000 ms, the limit is 300 ms.
        QTest::newRow("no answer at all") << QJsonObject{{"delayMs", 5000}, {"inactivityMs", 300}} << false
                                          << "Exception: 网络请求超时（300 毫秒无数据）" << 1;
        // The first request and the five redirects that are followed make 6; the next redirect is
        // refused.
        QTest::newRow("redirect loop")
            << QJsonObject{{"fault", "redirect"}} << false << "Exception: 重定向次数过多（超过 5 次）。" << 6;
    }
    void transportFaultsAreFailures()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, withReference);
        QFETCH(int, requests);
        // Redirecting to the service's own address is what makes the loop. Rows with another fault
        // carry the entry as well.
        behaviour.insert("redirectTo", m_service->origin());
        m_service->setBehaviour(behaviour);
        // The service counts across tests, so only the difference from this value belongs to the
        // row.
        const int before = m_service->lastRequest()["requestCount"];
        OpenAIChatService service(m_settings);
        // The limit belongs to this client's HTTP object and has to be set before the request
        // starts.
        if (behaviour.contains("inactivityMs"))
            service.http().setInactivityLimit(
                std::chrono::milliseconds(behaviour.value("inactivityMs").toInt()));
        const QList<ChatImageAttachment> references =
            withReference ? QList{reference("r.png", Qt::red)} : QList<ChatImageAttachment>{};
        QTEST(failureOf(service.sendMessage(references, kSquare, QStringLiteral("p"))), "failure");
        m_service->setBehaviour({}); // a stalled answer ends before the count is read
        QCOMPARE(int(m_service->lastRequest()["requestCount"]) - before, requests);
    }

    void theSameRequestIsTheSameBytes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("generation") << "generate";
        QTest::newRow("generation with references") << "references";
        QTest::newRow("inpaint") << "edit";
        QTest::newRow("relay edit") << "relay edit";
    }
    void theSameRequestIsTheSameBytes()
    {
        // What a request sent again relies on: the same request gives the same body, multipart boundary and
        // all.
        QFETCH(QString, route);
        m_service->setBehaviour({{"mode", "b64"}});
        if (route.startsWith("relay"))
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        OpenAIChatService service(m_settings);
        // The second request starts only after the first is answered, so their records are in a
        // known order.
        for (int i = 0; i < 2; ++i)
            awaitTask(requestOf(service, route));
        const Json requests = m_service->requests();
        QCOMPARE(requests.size(), 2);
        // The body is compared in Base64, as it holds picture data that is not text.
        QCOMPARE(text(requests[1]["bodyBase64"]), text(requests[0]["bodyBase64"]));
        // For an edit this header names the multipart boundary, so it has to repeat along with the
        // body.
        QCOMPARE(text(requests[1]["headers"]["content-type"]), text(requests[0]["headers"]["content-type"]));
    }

    void stopEndsTheRequestAtOnce_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("stopFirst"); // stopped before the request is made
        // The answer is due after a minute, far beyond the 5 seconds the test waits.
        const QJsonObject noAnswer{{"delayMs", 60000}};
        QTest::newRow("generation without an answer") << noAnswer << "generate" << false;
        QTest::newRow("generation whose body stalls")
            << QJsonObject{{"mode", "b64"}, {"fault", "stall"}} << "generate" << false;
        // The answer is already on its way when the stop comes; the stop must win all the same.
        QTest::newRow("answer due right after the stop")
            << QJsonObject{{"mode", "b64"}, {"delayMs", 150}} << "generate" << false;
        QTest::newRow("generation with references") << noAnswer << "references" << false;
        QTest::newRow("inpaint") << noAnswer << "edit" << false;
        QTest::newRow("relay generation") << noAnswer << "relay" << false;
        QTest::newRow("relay edit") << noAnswer << "relay edit" << false;
        QTest::newRow("stopped before sending") << noAnswer << "references" << true;
        // The stop falls in the gap between two events, when the stream is open but nothing is
        // arriving.
        QTest::newRow("streamed generation between its events")
            << QJsonObject{{"mode", "official"}, {"eventDelayMs", 60000}} << "streamed generate" << false;
    }
    void stopEndsTheRequestAtOnce()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QString, route);
        QFETCH(bool, stopFirst);
        m_service->setBehaviour(behaviour);
        if (route.startsWith("relay"))
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        // Asking for partial images turns streaming on. The route name itself ends in "generate",
        // so requestOf() makes an ordinary generation of it.
        if (route.startsWith("streamed"))
            m_settings.set(QStringLiteral("OPENAI_PARTIAL_IMAGES"), QStringLiteral("2"));
        OpenAIChatService service(m_settings);
        GenerationStop stop;
        if (stopFirst)
            stop.stop();
        // `stop` is passed by value, so its copies have to share one state: stopping the object
        // held here must reach the running request.
        auto task = requestOf(service, route, stop);
        if (!stopFirst) {
            // Waits until the service has the request. Stopping earlier could prevent it from
            // being sent, and the count of 1 at the end would fail.
            QVERIFY(waitUntil([&] { return m_service->requests().size() == 1; }));
            stop.stop();
        }
        // The service would answer a minute later, if at all: only the stop can end the task this soon.
        QString outcome = QStringLiteral("an answer");
        try {
            awaitTask(std::move(task), 5000);
        } catch (const GenerationStopped &stopped) {
            outcome = stopped.message();
        } catch (...) {
            outcome = failureText(std::current_exception());
        }
        QCOMPARE(outcome, QStringLiteral("已停止生成。"));
        // When stopped beforehand, nothing may reach the service, not even a request that is
        // dropped at once.
        QCOMPARE(m_service->requests().size(), stopFirst ? 0 : 1);
    }

    /// A streamed generation or edit: its partial images reach the caller in order while the answer is still
    /// being made, each coarser than the final image, which alone is the answer.
    void streamedAnswersShowPartialImagesFirst_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("generation") << "generate";
        QTest::newRow("generation with a reference") << "references";
        QTest::newRow("inpaint") << "edit";
    }
    void streamedAnswersShowPartialImagesFirst()
    {
        QFETCH(QString, route);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        // The pause between events makes it visible that the partial images arrive one by one and
        // not together with the answer.
        m_service->setBehaviour({{"official", true}, {"mode", "official"}, {"eventDelayMs", 300}});
        OpenAIChatService service(m_settings);
        QList<std::pair<int, QImage>> partials;
        bool answered = false;
        QStringList seen; // what the caller saw, in order
        // The callback writes to locals by reference, so these must outlive the task; they do,
        // since the task is awaited in this function.
        auto task = requestOf(service, route, {}, [&](int index, QImage image) {
            // A partial image delivered too late would be marked here and break the comparison of
            // `seen`.
            seen << QStringLiteral("partial %1%2").arg(index).arg(answered ? " after the answer" : "");
            partials.append({index, std::move(image)});
        });
        const ChatResponse response = awaitTask(std::move(task));
        answered = true;
        seen << QStringLiteral("answer");
        QCOMPARE(seen, QStringList({"partial 0", "partial 1", "answer"}));
        // No number of partial images was set, so the official API style asks for 2 by itself.
        QCOMPARE(streamParameters(m_service->lastRequest()), QStringLiteral("stream=true partial_images=2"));

        QCOMPARE(response.images.size(), 1);
        // An answer without bytes gives a null image, which then fails the size check instead of
        // reading an empty optional.
        const QImage final = QImage::fromData(response.images[0].imageBytes().value_or(QByteArray()));
        QCOMPARE(final.size(), QSize(1024, 1024));
        QCOMPARE(response.usage.has_value(), true); // from the completed event
        for (const auto &[index, image] : partials) {
            // The partial images have the full size already, so a preview can be shown in the
            // final picture's place.
            QCOMPARE(image.size(), final.size());
            // Both are converted to one format, so a difference lies in the colours and not in how
            // the pixels are stored.
            QVERIFY2(image.convertToFormat(QImage::Format_RGB32) !=
                         final.convertToFormat(QImage::Format_RGB32),
                     "a partial image is the final one");
        }
    }

    /// A stream that ends before its final image is a failure in the user's words; what arrived of it is
    /// not an answer.
    void cutStreamFails_data()
    {
        // Counts the events sent whole before the cut. With two partial images asked for, 2 places
        // the cut inside the completed event.
        QTest::addColumn<int>("cutAfter");
        QTest::addColumn<QString>("failure");
        QTest::newRow("before any event")
            << 0 << "Exception: 图片流在最终图片到达前中断（已收到 0 张预览），请重试。";
        QTest::newRow("after one partial image")
            << 1 << "Exception: 图片流在最终图片到达前中断（已收到 1 张预览），请重试。";
        QTest::newRow("within the completed event")
            << 2 << "Exception: 图片流在最终图片到达前中断（已收到 2 张预览），请重试。";
    }
    void cutStreamFails()
    {
        QFETCH(int, cutAfter);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_service->setBehaviour(
            {{"official", true}, {"mode", "official"}, {"eventDelayMs", 20}, {"cutStreamAfter", cutAfter}});
        OpenAIChatService service(m_settings);
        // No callback is given here, yet the stream is used and the previews received are counted
        // in the message.
        QTEST(failureOf(requestOf(service, "generate")), "failure");
        QCOMPARE(m_service->requests().size(), 1u); // a cut stream is not sent again on its own
    }

    /// A relay that ignores "stream" and answers plain JSON is read as for any request.
    void serverIgnoringStreamIsReadAsToday_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Base64") << "b64";
        QTest::newRow("URL") << "url";
        QTest::newRow("chat message") << "chat-markdown";
    }
    void serverIgnoringStreamIsReadAsToday()
    {
        QFETCH(QString, mode);
        // Without the official style, streaming has to be asked for by this setting; the number is
        // passed on as it stands.
        m_settings.set(QStringLiteral("OPENAI_PARTIAL_IMAGES"), QStringLiteral("3")); // turned on by the user
        m_service->setBehaviour({{"mode", mode}, {"ignoreStream", true}});
        OpenAIChatService service(m_settings);
        int partials = 0;
        const ChatResponse response =
            awaitTask(requestOf(service, "generate", {}, [&](int, QImage) { ++partials; }));
        QCOMPARE(response.images.size(), 1);
        // The callback is never called when the answer is plain JSON: the final picture is not
        // passed off as a preview.
        QCOMPARE(partials, 0);
        QCOMPARE(streamParameters(m_service->lastRequest()), QStringLiteral("stream=true partial_images=3"));
    }

    /// A server that refuses the stream's parameters is asked once more without them, and no longer sees them
    /// from this client; another client finds out for itself.
    void refusedStreamIsAskedAgainWithout_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("route");
        QTest::newRow("stream, generation") << "stream"
                                            << "generate";
        QTest::newRow("partial_images, inpaint") << "partial_images"
                                                 << "edit";
    }
    void refusedStreamIsAskedAgainWithout()
    {
        QFETCH(QString, refused);
        QFETCH(QString, route);
        m_settings.set(QStringLiteral("OPENAI_PARTIAL_IMAGES"), QStringLiteral("2"));
        // The service rejects the one parameter named here, but the client has to drop both, as
        // the second record shows.
        m_service->setBehaviour({{"mode", "b64"}, {"unknownParameters", QJsonArray{refused}}});
        OpenAIChatService service(m_settings);
        QCOMPARE(awaitTask(requestOf(service, route)).images.size(), 1);
        // By now the client knows of the refusal and leaves the parameters out at the first
        // attempt.
        awaitTask(requestOf(service, route));
        Json requests = m_service->requests();
        // Two records for the first call, the refused attempt and its repetition, and one for the
        // second call.
        QCOMPARE(requests.size(), 3u);
        QCOMPARE(streamParameters(requests[0]), QStringLiteral("stream=true partial_images=2"));
        QCOMPARE(streamParameters(requests[1]), QString());
        QCOMPARE(streamParameters(requests[2]), QString());

        // The knowledge belongs to the client object, not to the process or the settings. The new
        // one is refused again and repeats its request: 3 + 2 = 5.
        OpenAIChatService another(m_settings);
        awaitTask(requestOf(another, route));
        requests = m_service->requests();
        QCOMPARE(requests.size(), 5u);
        QCOMPARE(streamParameters(requests[3]), QStringLiteral("stream=true partial_images=2"));
    }

    /// The local service answers "n" with that many different pictures, billed together, for generations
    /// and edits alike.
    void serviceAnswersSeveralImages_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("n");
        QTest::newRow("one generation") << "generations" << 1;
        QTest::newRow("three generations") << "generations" << 3;
        QTest::newRow("three edits") << "edits" << 3;
    }
    // Talks to the service through HttpClient alone, so this checks the test service itself, not
    // OpenAIChatService.
    void serviceAnswersSeveralImages()
    {
        QFETCH(QString, route);
        QFETCH(int, n);
        m_service->setBehaviour({{"official", true}, {"mode", "official"}});
        QNetworkRequest request(QUrl(m_service->origin() + "/v1/images/" + route));
        // The service refuses requests without a key, so it has to be set by hand here.
        request.setRawHeader("Authorization", "Bearer test-key");
        QByteArray body;
        if (route == QLatin1String("edits")) {
            MultipartFormBody form;
            form.addText("model", "gpt-image-2");
            form.addText("prompt", "灯塔");
            form.addText("n", QString::number(n));
            form.addText("size", "1024x1024");
            form.addFile("image", "source.png", MultipartFormBody::parseMediaType("image/png"),
                         png(QSize(64, 64), Qt::blue));
            // The header has to come from the form, because it names the boundary used in the
            // body.
            request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
            body = form.finish();
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            body = QByteArray::fromStdString(
                Json{{"model", "gpt-image-2"}, {"prompt", "灯塔"}, {"n", n}, {"size", "1024x1024"}}.dump());
        }
        HttpClient http;
        const HttpResult result = awaitTask(http.post(request, body));
        QCOMPARE(result.status, 200);
        const Json answer = Json::parse(result.body.toStdString());
        QCOMPARE(answer["data"].size(), size_t(n));
        // A set drops equal pictures, so it reaches the size `n` only if all of them differ.
        QSet<QByteArray> pictures;
        for (const Json &image : answer["data"])
            pictures.insert(QByteArray::fromStdString(image["b64_json"].get<std::string>()));
        QCOMPARE(pictures.size(), n);
        // 1056 output tokens per medium 1024x1024 picture.
        QCOMPARE(answer["usage"]["output_tokens"].get<int>(), 1056 * n);
    }

    void connectionRefused()
    {
        // Port 1 of the local machine normally has no listener, so the connection is refused at
        // once without leaving the machine.
        m_settings.set(QStringLiteral("OPENAI_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        OpenAIChatService service(m_settings);
        // This is the system's own text, without the "Exception: " prefix that the app's own
        // failures carry.
        QCOMPARE(failureOf(service.sendMessage({}, kSquare, QStringLiteral("p"))),
                 QStringLiteral("Connection refused"));
    }

    void theKeyStaysWithTheApiOrigin()
    {
        // A second service on another port counts as another origin. It keeps its default
        // behaviour and does not redirect any further.
        ImageServiceProcess otherOrigin;
        m_service->setBehaviour({{"fault", "redirect"}, {"redirectTo", otherOrigin.origin()}});
        OpenAIChatService service(m_settings);
        // The other origin saw no key, so it answers as to a request without one.
        QCOMPARE(failureOf(service.sendMessage({}, kSquare, QStringLiteral("p"))),
                 QStringLiteral("Exception: 图片生成请求失败：You didn't provide an API key."));
        // The redirect repeats the request with its path and its body, so the prompt arrives; only
        // the key is left behind.
        const Json redirected = otherOrigin.lastRequest();
        QCOMPARE(text(redirected["path"]), "/v1/images/generations");
        QCOMPARE(text(redirected["hasAuthorization"]), "false");
        QCOMPARE(text(redirected["json"]["prompt"]), "p\n\n生成要求：尺寸 1024x1024；质量 low。");
    }

    void cookiesAreNeitherKeptNorSent()
    {
        m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        m_service->setBehaviour({{"setCookie", "session=abc; Path=/"}});
        OpenAIChatService service(m_settings);
        awaitTask(service.sendMessage({}, kSquare, QStringLiteral("p")));
        // The first answer set a cookie for the whole site. A client that kept cookies would send
        // it back with this request.
        awaitTask(service.sendMessage({}, kSquare, QStringLiteral("p")));
        const Json headers = m_service->lastRequest()["headers"];
        QVERIFY2(!headers.contains("cookie"), headers.dump().c_str());
        // Shows that the headers really were recorded, so the missing cookie is not due to an
        // empty record.
        QCOMPARE(text(headers["content-type"]), "application/json");
    }

    void hostileAnswersEndInBoundedFailures_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("failure");
        const QString tooDeep = QStringLiteral("Exception: 接口返回的 JSON 嵌套超过 256 层，无法解析。");
        // The service repeats the key in its error text. Only its beginning and its last four
        // characters may reach the message.
        QTest::newRow("key echoed back") << QJsonObject{{"mode", "echo-key"}, {"status", 401}}
                                         << "Exception: 图片生成请求失败：bad key Bearer sk-…9c1e";
        QTest::newRow("5,000 nested arrays")
            << QJsonObject{{"mode", "nested"}, {"size", 5000}, {"status", 200}} << tooDeep;
        // Reading this with one function call per level could use up the stack, so the depth has
        // to be limited before that.
        QTest::newRow("200,000 nested arrays")
            << QJsonObject{{"mode", "nested"}, {"size", 200000}, {"status", 200}} << tooDeep;
        QTest::newRow("nested error page")
            << QJsonObject{{"mode", "nested"}, {"size", 5000}, {"status", 502}} << tooDeep;
        // The prefix 图片生成请求失败： has 9 characters, so 291 of the text remain within the limit of
        // 300, and the ellipsis comes on top. "Exception: " is not counted.
        QTest::newRow("50 MB error text")
            << QJsonObject{{"mode", "huge-error"}, {"size", 50'000'000}}
            << QStringLiteral("Exception: 图片生成请求失败：") + QString(300 - 9, u'x') + u'…';
    }
    void hostileAnswersEndInBoundedFailures()
    {
        QFETCH(QJsonObject, behaviour);
        // Longer than the usual test key, so that the shortened form differs from the whole.
        m_settings.set(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test-0123456789abcdef9c1e"));
        m_service->setBehaviour(behaviour);
        OpenAIChatService service(m_settings);
        // The 50 MB answer can take far longer than the usual 20 seconds on a loaded machine,
        // hence the limit of three minutes.
        QTEST(failureOf(service.sendMessage({}, kSquare, QStringLiteral("p")), 180000), "failure");
    }

    /// What a gateway's error page leaves for the message: its text, never its markup.
    void errorPageExcerpts_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("excerpt");
        // Title and heading are both kept, so the phrase appears twice. Tags and line breaks
        // between two texts shrink to one space.
        QTest::newRow("nginx")
            << QByteArray("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                          "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>"
                          "\r\n</body>\r\n</html>\r\n")
            << "502 Bad Gateway 502 Bad Gateway nginx";
        // Entities are decoded, tag names match in any case, and the tag inside the script's
        // string leaves nothing behind.
        QTest::newRow("scripts, styles and comments left out")
            << QByteArray("<style>body{color:red}</style><!-- id 7 --><p>Service&nbsp;unavailable &amp; "
                          "retry</p><SCRIPT type=x>alert('<b>')</SCRIPT>")
            << "Service unavailable & retry";
        QTest::newRow("plain text") << QByteArray("upstream timed out") << "upstream timed out";
        QTest::newRow("only markup") << QByteArray("<html><body></body></html>") << "";
        // The page is longer than kMaxExcerpt; the ellipsis is added after the full number of
        // characters, not counted in it.
        QTest::newRow("long page cut") << QByteArray("<p>") + QByteArray(400, 'x') + "</p>"
                                       << QString(ErrorPage::kMaxExcerpt, u'x') + u'…';
    }
    void errorPageExcerpts()
    {
        QFETCH(QByteArray, page);
        QTEST(ErrorPage::excerpt(page), "excerpt");
    }

    void errorPageMessages()
    {
        QCOMPARE(ErrorPage::message(503, QStringLiteral("Service Unavailable"), "<h1>down</h1>"),
                 QStringLiteral("图片生成请求失败：HTTP 503 Service Unavailable：down"));
        // Without a reason phrase and without any text on the page, the spaces and the colon that
        // would introduce them are left out too.
        QCOMPARE(ErrorPage::message(500, QString(), "<html></html>"),
                 QStringLiteral("图片生成请求失败：HTTP 500"));
    }
};

// Runs without a GUI application: the pictures here are only QImages, which can be painted and
// encoded without one.
QTEST_GUILESS_MAIN(TestChatService)
#include "tst_chat_service.moc"
