#include "AsyncTestSupport.h"
#include "Failure.h"
#include "ImageApiEndpoints.h"
#include "ImageFixtures.h"
#include "ImageRequestProfile.h"
#include "ImageServiceProcess.h"
#include "ImageUploadFormat.h"
#include "OpenAIChatService.h"
#include "ParameterRejection.h"
#include "Settings.h"

#include <QImage>
#include <QJsonArray>

using Json = nlohmann::ordered_json;
using ImageApiEndpoints::ApiStyle;

namespace {

/// A 4x4 red GIF (Qt reads GIF but cannot write it).
const QByteArray kRedGif =
    QByteArrayLiteral("\x47\x49\x46\x38\x39\x61\x04\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21\xf9"
                      "\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x04\x00\x00\x02\x04\x84\x8f\x09"
                      "\x05\x00\x3b");

const ImageGenerationOptions kSquare(QStringLiteral("1024x1024"), QStringLiteral("low"));

QByteArray bmp(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

/// A recorded request's body exactly as it was sent, its multipart boundary written as "BOUNDARY".
QByteArray sentBody(const Json &request)
{
    QByteArray body = QByteArray::fromBase64(QByteArray::fromStdString(request["bodyBase64"]));
    const QByteArray contentType = QByteArray::fromStdString(request["headers"]["content-type"]);
    const qsizetype at = contentType.indexOf("boundary=");
    if (at >= 0)
        body.replace(contentType.mid(at + 9), "BOUNDARY");
    return body;
}

/// The bytes of a multipart text field as the client writes it.
QByteArray field(const char *name, const QByteArray &value)
{
    return QByteArray("--BOUNDARY\r\ncontent-disposition: form-data; name=\"") + name + "\"\r\n\r\n" + value +
           "\r\n";
}

QByteArray promptField(const QString &prompt)
{
    return "--BOUNDARY\r\ncontent-disposition: form-data; name=\"prompt\"\r\ncontent-type: text/plain; "
           "charset=utf-8\r\ncontent-transfer-encoding: binary\r\n\r\n" +
           prompt.toUtf8() + "\r\n";
}

QByteArray filePart(const char *name, const char *fileName, const char *type, const char *placeholder)
{
    return QByteArray("--BOUNDARY\r\ncontent-type: ") + type + "\r\ncontent-disposition: form-data; name=\"" +
           name + "\"; filename=\"" + fileName + "\"\r\n\r\n" + placeholder + "\r\n";
}

const QByteArray kEnd = "--BOUNDARY--\r\n";

/// Members of a JSON body, or text fields of a form, as "name=value" in the order they were sent.
QStringList sentParameters(const Json &request)
{
    QStringList sent;
    if (request.contains("json")) {
        for (const auto &[key, value] : request["json"].items())
            sent << QString::fromStdString(key) + u'=' +
                        QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    }
    for (const auto &part : request.value("parts", Json::array())) {
        if (part.contains("value"))
            sent << QString::fromStdString(part["name"]) + u'=' + QString::fromStdString(part["value"]);
    }
    return sent;
}

QString failureOf(QCoro::Task<ChatResponse> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return QStringLiteral("<no failure>");
}

QStringList parameterList(const QList<ImageRequestProfile::Parameter> &parameters)
{
    QStringList list;
    for (const auto &[name, value] : parameters)
        list << name + u'=' + value;
    return list;
}

} // namespace

class TestRequestProfiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;
    FixedSettings m_settings;
    QByteArray m_redPng;
    QByteArray m_source;
    QByteArray m_mask;

    /// One call of the client along `route`: "generate", "references" (a PNG and a GIF) or "inpaint".
    QCoro::Task<ChatResponse> call(OpenAIChatService &service, const QString &route)
    {
        if (route == QLatin1String("generate"))
            return service.sendMessage({}, kSquare, QStringLiteral("猫"));
        if (route == QLatin1String("references"))
            return service.sendMessage({ChatImageAttachment(m_redPng, "one.png", "image/png"),
                                        ChatImageAttachment(kRedGif, "two.gif", "image/gif")},
                                       kSquare, QStringLiteral("猫"));
        return service.editGeneratedImage(ChatImageAttachment(m_source, "source.png", "image/png"),
                                          ChatImageAttachment(m_mask, "inpaint_mask.png", "image/png"),
                                          kSquare, QStringLiteral("猫"));
    }

    /// A sent body with the known image files written as placeholders, so that a table can spell it out.
    QByteArray withPlaceholders(QByteArray body) const
    {
        const QByteArray convertedGif =
            ImageUploadFormat::accepted(ChatImageAttachment(kRedGif, "two.gif", "image/gif")).bytes();
        return body.replace(m_redPng, "<one.png>")
            .replace(kRedGif, "<two.gif>")
            .replace(convertedGif, "<two.gif as PNG>")
            .replace(m_source, "<source.png>")
            .replace(m_mask, "<inpaint_mask.png>");
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<ImageServiceProcess>();
        m_redPng = solidPng(QSize(8, 8), Qt::red);
        m_source = solidPng(QSize(16, 8), Qt::blue);
        QImage mask(QSize(16, 8), QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        m_mask = encodePng(mask);
    }

    void init()
    {
        m_settings = FixedSettings{{QStringLiteral("OPENAI_BASE_URL"), m_service->origin()},
                                   {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("test-key")}};
        m_service->setBehaviour({});
    }

    void styleFollowsTheHostUnlessOverridden_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("override"); // OPENAI_API_STYLE; empty when unset
        QTest::addColumn<ApiStyle>("style");
        QTest::newRow("official host") << "https://api.openai.com"
                                       << "" << ApiStyle::official;
        QTest::newRow("official host with /v1/") << "https://api.openai.com/v1/"
                                                 << "" << ApiStyle::official;
        QTest::newRow("host in capitals") << "https://API.OpenAI.com/v1"
                                          << "" << ApiStyle::official;
        QTest::newRow("look-alike host") << "https://api.openai.com.relay.example/v1"
                                         << "" << ApiStyle::compatible;
        QTest::newRow("relay") << "https://relay.example/v1"
                               << "" << ApiStyle::compatible;
        QTest::newRow("built-in default") << ""
                                          << "" << ApiStyle::compatible;
        QTest::newRow("forced official") << "https://relay.example"
                                         << "official" << ApiStyle::official;
        QTest::newRow("forced compatible") << "https://api.openai.com"
                                           << "compatible" << ApiStyle::compatible;
        QTest::newRow("override trimmed, any case") << "https://relay.example"
                                                    << " Official " << ApiStyle::official;
        QTest::newRow("unknown override, relay") << "https://relay.example"
                                                 << "strict" << ApiStyle::compatible;
        QTest::newRow("unknown override, official host") << "https://api.openai.com"
                                                         << "strict" << ApiStyle::official;
    }
    void styleFollowsTheHostUnlessOverridden()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, override);
        FixedSettings settings{{QStringLiteral("OPENAI_BASE_URL"), baseUrl}};
        if (!override.isEmpty())
            settings.set(QStringLiteral("OPENAI_API_STYLE"), override);
        QTEST(ImageApiEndpoints::apiStyle(settings), "style");
    }

    void parametersFollowTheModelFamily_data()
    {
        QTest::addColumn<ApiStyle>("style");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("forEdit");
        QTest::addColumn<QStringList>("parameters");
        const auto official = ApiStyle::official;
        const auto compatible = ApiStyle::compatible;
        QTest::newRow("compatible sends everything")
            << compatible << "dall-e-3"
            << "3840x2160"
            << "high" << true
            << QStringList{"size=3840x2160", "quality=high", "output_format=png", "response_format=url",
                           "input_fidelity=high"};
        QTest::newRow("gpt-image-2 takes the large sizes")
            << official << "gpt-image-2"
            << "3840x2160"
            << "high" << true
            << QStringList{"size=3840x2160", "quality=high", "output_format=png", "input_fidelity=high"};
        QTest::newRow("gpt-image-1: 4K becomes auto")
            << official << "gpt-image-1"
            << "3840x2160"
            << "medium" << false << QStringList{"size=auto", "quality=medium", "output_format=png"};
        QTest::newRow("gpt-image-1 edit keeps its size")
            << official << "gpt-image-1"
            << "1536x1024"
            << "auto" << true
            << QStringList{"size=1536x1024", "quality=auto", "output_format=png", "input_fidelity=high"};
        QTest::newRow("gpt-image-1.5: 2K becomes auto")
            << official << "gpt-image-1.5"
            << "2048x2048"
            << "low" << false << QStringList{"size=auto", "quality=low", "output_format=png"};
        QTest::newRow("gpt-image-1 snapshot")
            << official << "gpt-image-1-2025-04-23"
            << "2048x1152"
            << "high" << true
            << QStringList{"size=auto", "quality=high", "output_format=png", "input_fidelity=high"};
        QTest::newRow("gpt-image-1-mini: no input_fidelity")
            << official << "gpt-image-1-mini"
            << "1024x1536"
            << "low" << true << QStringList{"size=1024x1536", "quality=low", "output_format=png"};
        QTest::newRow("gpt-image-10 is a later model")
            << official << "gpt-image-10"
            << "2160x3840"
            << "auto" << false << QStringList{"size=2160x3840", "quality=auto", "output_format=png"};
        QTest::newRow("dall-e-3: high is hd")
            << official << "dall-e-3"
            << "1024x1024"
            << "high" << true << QStringList{"size=1024x1024", "quality=hd"};
        QTest::newRow("dall-e-3: medium is standard") << official << "dall-e-3"
                                                      << "auto"
                                                      << "medium" << false << QStringList{"quality=standard"};
        QTest::newRow("dall-e-3: nothing it takes") << official << "dall-e-3"
                                                    << "3840x2160"
                                                    << "auto" << false << QStringList{};
        QTest::newRow("dall-e-2: no quality") << official << "dall-e-2"
                                              << "1024x1024"
                                              << "high" << true << QStringList{"size=1024x1024"};
        QTest::newRow("unknown model: all but response_format")
            << official << "flux-pro"
            << "2048x1152"
            << "low" << true
            << QStringList{"size=2048x1152", "quality=low", "output_format=png", "input_fidelity=high"};
    }
    void parametersFollowTheModelFamily()
    {
        QFETCH(ApiStyle, style);
        QFETCH(QString, model);
        QFETCH(QString, size);
        QFETCH(QString, quality);
        QFETCH(bool, forEdit);
        const ImageRequestProfile profile(style, model);
        QTEST(parameterList(profile.parameters(ImageGenerationOptions(size, quality), forEdit)),
              "parameters");
        QStringList withoutResponseFormat = parameterList(
            profile.withoutResponseFormat().parameters(ImageGenerationOptions(size, quality), forEdit));
        QVERIFY(!withoutResponseFormat.join(u' ').contains("response_format"));
    }

    /// Both styles and the relay route, each request compared with its bytes on the wire.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<QString>("style"); // OPENAI_API_STYLE; empty when unset
        QTest::addColumn<bool>("relay");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QString prompt = QStringLiteral("猫\n\n生成要求：尺寸 1024x1024；质量 low。");

        QTest::newRow("compatible generation")
            << "" << false << "generate"
            << "/v1/images/generations"
            << QStringLiteral(
                   R"({"model":"gpt-image-2","prompt":"猫\n\n生成要求：尺寸 1024x1024；质量 low。",)"
                   R"("n":1,"size":"1024x1024","quality":"low","output_format":"png",)"
                   R"("response_format":"url"})")
                   .toUtf8();
        QTest::newRow("compatible references")
            << "compatible" << false << "references"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("response_format", "url") + field("input_fidelity", "high") +
                   filePart("image", "one.png", "image/png", "<one.png>") +
                   filePart("image", "two.gif", "image/gif", "<two.gif>") + kEnd;
        QTest::newRow("compatible inpaint")
            << "" << false << "inpaint"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("response_format", "url") + field("input_fidelity", "high") +
                   filePart("image", "source.png", "image/png", "<source.png>") +
                   filePart("mask", "inpaint_mask.png", "image/png", "<inpaint_mask.png>") + kEnd;
        QTest::newRow("official generation")
            << "official" << false << "generate"
            << "/v1/images/generations"
            << QStringLiteral(
                   R"({"model":"gpt-image-2","prompt":"猫\n\n生成要求：尺寸 1024x1024；质量 low。",)"
                   R"("n":1,"size":"1024x1024","quality":"low","output_format":"png"})")
                   .toUtf8();
        QTest::newRow("official references: image[], GIF as PNG")
            << "official" << false << "references"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("input_fidelity", "high") +
                   filePart("image[]", "one.png", "image/png", "<one.png>") +
                   filePart("image[]", "two.png", "image/png", "<two.gif as PNG>") + kEnd;
        QTest::newRow("official inpaint: one image")
            << "official" << false << "inpaint"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("input_fidelity", "high") +
                   filePart("image", "source.png", "image/png", "<source.png>") +
                   filePart("mask", "inpaint_mask.png", "image/png", "<inpaint_mask.png>") + kEnd;
        QTest::newRow("relay whatever the style")
            << "official" << true << "generate"
            << "/v1/chat/generate"
            << QStringLiteral(
                   R"({"prompt":"猫","composedPrompt":"猫\n\n生成要求：尺寸 1024x1024；质量 low。",)"
                   R"("size":"1024x1024","quality":"low","referenceImages":[]})")
                   .toUtf8();
    }
    void requestsOnTheWire()
    {
        QFETCH(QString, style);
        QFETCH(bool, relay);
        QFETCH(QString, route);
        QFETCH(QByteArray, body);
        if (!style.isEmpty())
            m_settings.set(QStringLiteral("OPENAI_API_STYLE"), style);
        if (relay)
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        // The service refuses "response_format" as the official API does: the official style never sends it.
        if (style == QLatin1String("official"))
            m_service->setBehaviour({{"official", true}});
        OpenAIChatService service(m_settings);
        QCOMPARE(awaitTask(call(service, route)).images.size(), 1);

        const Json requests = m_service->requests();
        QCOMPARE(requests.size(), 1u);
        QTEST(QString::fromStdString(requests[0]["path"]), "path");
        const QByteArray sent = withPlaceholders(sentBody(requests[0]));
        QVERIFY2(sent == body, sent.constData());
    }

    void gifAndBmpAreUploadedAsPng_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<bool>("converted");
        QTest::newRow("gif") << kRedGif << "two.gif"
                             << "image/gif"
                             << "two.png" << true;
        QTest::newRow("bmp, capital extension") << bmp(QSize(4, 4), Qt::red) << "photo.v2.BMP"
                                                << "image/bmp"
                                                << "photo.v2.png" << true;
        QTest::newRow("bmp named as png") << bmp(QSize(4, 4), Qt::red) << "odd.png"
                                          << "image/png"
                                          << "odd.png" << true;
        QTest::newRow("gif without a name") << kRedGif << ""
                                            << "image/gif"
                                            << "image.png" << true;
        QTest::newRow("png untouched") << solidPng(QSize(4, 4), Qt::red) << "a.png"
                                       << "image/png"
                                       << "a.png" << false;
    }
    void gifAndBmpAreUploadedAsPng()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, mimeType);
        QFETCH(bool, converted);
        const ChatImageAttachment sent =
            ImageUploadFormat::accepted(ChatImageAttachment(bytes, name, mimeType));
        QTEST(sent.name(), "sentName");
        QCOMPARE(sent.mimeType(), converted ? QStringLiteral("image/png") : mimeType);
        QCOMPARE(sent.bytes() == bytes, !converted);
        const QImage image = QImage::fromData(sent.bytes(), "PNG");
        QCOMPARE(image.size(), QSize(4, 4));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::red));
    }

    void unreadableGifFailsBeforeSending()
    {
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        OpenAIChatService service(m_settings);
        const ChatImageAttachment damaged(kRedGif.left(12), "broken.gif", "image/gif");
        QCOMPARE(failureOf(service.sendMessage({damaged}, kSquare, QStringLiteral("猫"))),
                 QStringLiteral("Exception: 参考图“broken.gif”无法读取，未能转换为 PNG。"));
        QCOMPARE(m_service->requests().size(), 0u);
    }

    void refusalsOfResponseFormat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::newRow("official shape")
            << 400
            << QByteArray(R"({"error":{"message":"Unknown parameter: 'response_format'.","type":)"
                          R"("invalid_request_error","param":"response_format","code":"unknown_parameter"}})")
            << true;
        QTest::newRow("message only")
            << 400 << QByteArray(R"({"error":{"message":"Unknown parameter: 'response_format'."}})") << true;
        QTest::newRow("error as text")
            << 400 << QByteArray(R"({"error":"response_format is not supported"})") << true;
        QTest::newRow("validation detail")
            << 400 << QByteArray(R"({"detail":"Extra inputs are not permitted: response_format"})") << true;
        QTest::newRow("invalid value is not unknown")
            << 400
            << QByteArray(R"({"error":{"message":"Invalid value for 'response_format': 'url'.",)"
                          R"("param":"response_format","code":"invalid_value"}})")
            << false;
        QTest::newRow("another parameter")
            << 400
            << QByteArray(R"({"error":{"message":"Unknown parameter: 'input_fidelity'.",)"
                          R"("param":"input_fidelity","code":"unknown_parameter"}})")
            << false;
        QTest::newRow("not a 400") << 422
                                   << QByteArray(
                                          R"({"error":{"message":"Unknown parameter: 'response_format'."}})")
                                   << false;
        QTest::newRow("html page") << 400 << QByteArray("<html>unknown response_format</html>") << false;
    }
    void refusalsOfResponseFormat()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QTEST(ParameterRejection::isUnsupportedParameter(HttpResult{status, "Bad Request", body},
                                                         QStringLiteral("response_format")),
              "refused");
    }

    /// A server that does not know "response_format": one retry without it, then never again in this run.
    void responseFormatRefusedOnceThenLeftOut_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("generation") << "generate";
        QTest::newRow("references") << "references";
        QTest::newRow("inpaint") << "inpaint";
    }
    void responseFormatRefusedOnceThenLeftOut()
    {
        QFETCH(QString, route);
        m_service->setBehaviour({{"official", true}});
        OpenAIChatService service(m_settings);
        QTest::ignoreMessage(QtInfoMsg,
                             "The image API does not take response_format; it is left out from now on");
        QCOMPARE(awaitTask(call(service, route)).images.size(), 1);
        Json requests = m_service->requests();
        QCOMPARE(requests.size(), 2u);
        QStringList first = sentParameters(requests[0]);
        QVERIFY(first.removeAll("response_format=url") == 1);
        QCOMPARE(sentParameters(requests[1]), first); // the same request, without it
        QCOMPARE(text(requests[0]["path"]), text(requests[1]["path"]));

        QCOMPARE(awaitTask(call(service, route)).images.size(), 1); // no second log line either
        requests = m_service->requests();
        QCOMPARE(requests.size(), 3u);
        QCOMPARE(sentParameters(requests[2]), first);
    }

    void otherRefusalsAreShownWithoutRetry_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("requests");
        QTest::newRow("unknown output_format")
            << "generate" << QJsonObject{{"unknownParameters", QJsonArray{"output_format"}}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'output_format'." << 1;
        QTest::newRow("unknown input_fidelity")
            << "references" << QJsonObject{{"unknownParameters", QJsonArray{"input_fidelity"}}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'input_fidelity'." << 1;
        QTest::newRow("invalid response_format value")
            << "generate"
            << QJsonObject{{"mode", "error-json"},
                           {"status", 400},
                           {"message", "Invalid value for 'response_format': 'url'."}}
            << "Exception: 图片生成请求失败：Invalid value for 'response_format': 'url'." << 1;
        QTest::newRow("response_format named in a 500")
            << "generate"
            << QJsonObject{{"mode", "error-json"},
                           {"status", 500},
                           {"message", "Unknown parameter: 'response_format'."}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'response_format'." << 1;
        QTest::newRow("the retry refused for another parameter")
            << "inpaint"
            << QJsonObject{{"official", true}, {"unknownParameters", QJsonArray{"input_fidelity"}}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'input_fidelity'." << 2;
    }
    void otherRefusalsAreShownWithoutRetry()
    {
        QFETCH(QString, route);
        QFETCH(QJsonObject, behaviour);
        QFETCH(int, requests);
        m_service->setBehaviour(behaviour);
        OpenAIChatService service(m_settings);
        if (requests == 2)
            QTest::ignoreMessage(QtInfoMsg,
                                 "The image API does not take response_format; it is left out from now on");
        QTEST(failureOf(call(service, route)), "failure");
        QCOMPARE(int(m_service->requests().size()), requests);
    }

    void eachClientFindsOutForItself()
    {
        m_service->setBehaviour({{"official", true}});
        QTest::ignoreMessage(QtInfoMsg,
                             "The image API does not take response_format; it is left out from now on");
        {
            OpenAIChatService first(m_settings);
            awaitTask(first.sendMessage({}, kSquare, QStringLiteral("猫")));
        }
        QTest::ignoreMessage(QtInfoMsg,
                             "The image API does not take response_format; it is left out from now on");
        OpenAIChatService second(m_settings);
        awaitTask(second.sendMessage({}, kSquare, QStringLiteral("猫")));
        QCOMPARE(m_service->requests().size(), 4u);
    }

    void officialStyleNeedsNoRetry()
    {
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_service->setBehaviour({{"official", true}});
        OpenAIChatService service(m_settings);
        awaitTask(service.sendMessage({}, kSquare, QStringLiteral("猫")));
        QCOMPARE(m_service->requests().size(), 1u);
        // Switched back while the client lives: settings are read at every request.
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("compatible"));
        m_service->setBehaviour({});
        awaitTask(service.sendMessage({}, kSquare, QStringLiteral("猫")));
        QVERIFY(sentParameters(m_service->requests()[0]).contains("response_format=url"));
    }

private:
    static QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }
};

QTEST_GUILESS_MAIN(TestRequestProfiles)
#include "tst_request_profiles.moc"
