/*
 * Checks how OpenAIChatService turns a model, a size, a quality and images into HTTP requests, and
 * what it makes of the answers. Many tests set m_settings and the behaviour of a local
 * ImageServiceProcess, make a call, then compare the requests the service recorded, as raw bytes
 * or as "name=value" lines. Others call the profile, endpoint, upload format and rejection helpers
 * directly, or post hand-made bodies to test the service's own rules. The behaviour has to be set
 * before the call whose requests are counted, since setting it starts a new record.
 */
#include "AsyncTestSupport.h"
#include "Failure.h"
#include "ImageApiEndpoints.h"
#include "ImageFixtures.h"
#include "ImageRequestProfile.h"
#include "ImageServiceProcess.h"
#include "ImageUploadFormat.h"
#include "MultipartFormBody.h"
#include "OpenAIChatService.h"
#include "ParameterRejection.h"
#include "Settings.h"

#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>

using Json = nlohmann::ordered_json;
using ImageApiEndpoints::ApiStyle;

namespace {

/// A 4x4 red GIF (Qt reads GIF but cannot write it).
const QByteArray kRedGif =
    QByteArrayLiteral("\x47\x49\x46\x38\x39\x61\x04\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21\xf9"
                      "\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x04\x00\x04\x00\x00\x02\x04\x84\x8f\x09"
                      "\x05\x00\x3b");

// The choice used where size and quality are not what is tested. Both values reappear in the
// expected requirements line of the prompt, so changing them here breaks the expected bodies
// below.
const ImageGenerationOptions kSquare(QStringLiteral("1024x1024"), QStringLiteral("low"));

// Encodes in memory through a QBuffer. RGB32 has no alpha channel, so the pixels come back in the
// exact colour after a conversion to PNG.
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
    // The body is recorded as base64, so binary image data survives the JSON of the record
    // unchanged.
    QByteArray body = QByteArray::fromBase64(QByteArray::fromStdString(request["bodyBase64"]));
    const QByteArray contentType = QByteArray::fromStdString(request["headers"]["content-type"]);
    // The boundary differs from request to request, so it is read from the content type and
    // replaced wherever it occurs. Everything after "boundary=", 9 characters, is taken as its
    // value, which requires it to be the last parameter and unquoted. A JSON request has no
    // boundary and passes through unchanged.
    const qsizetype at = contentType.indexOf("boundary=");
    if (at >= 0)
        body.replace(contentType.mid(at + 9), "BOUNDARY");
    return body;
}

/// The bytes of a multipart text field as the client writes it.
QByteArray field(const char *name, const QByteArray &value)
{
    // The header name is in lower case because bytes are compared, not parsed headers. The line
    // break after the value belongs to the next delimiter, so chaining these calls gives a valid
    // body.
    return QByteArray("--BOUNDARY\r\ncontent-disposition: form-data; name=\"") + name + "\"\r\n\r\n" + value +
           "\r\n";
}

// The prompt has its own form: it carries Chinese text, and its part declares a charset and a
// binary transfer encoding, which the plain fields do not.
QByteArray promptField(const QString &prompt)
{
    return "--BOUNDARY\r\ncontent-disposition: form-data; name=\"prompt\"\r\ncontent-type: text/plain; "
           "charset=utf-8\r\ncontent-transfer-encoding: binary\r\n\r\n" +
           prompt.toUtf8() + "\r\n";
}

// File parts put the content type before the disposition, the reverse of the prompt's part.
// `placeholder` stands where withPlaceholders() has replaced the image bytes, so it must be
// spelled the same in both places.
QByteArray filePart(const char *name, const char *fileName, const char *type, const char *placeholder)
{
    return QByteArray("--BOUNDARY\r\ncontent-type: ") + type + "\r\ncontent-disposition: form-data; name=\"" +
           name + "\"; filename=\"" + fileName + "\"\r\n\r\n" + placeholder + "\r\n";
}

// The closing delimiter has two extra hyphens at its end. It is added once, after the last part.
const QByteArray kEnd = "--BOUNDARY--\r\n";

/// Members of a JSON body, or text fields of a form, as "name=value" in the order they were sent.
QStringList sentParameters(const Json &request)
{
    QStringList sent;
    // A recorded request has either a "json" member or "parts", so normally just one of the two
    // loops adds anything, and both kinds of request can be compared in the same form.
    if (request.contains("json")) {
        // Strings are written bare and other values as JSON text: the number 1 gives "n=1", true
        // gives "stream=true" and an empty array gives "referenceImages=[]". A form field, which
        // is text already, therefore reads the same as its JSON counterpart.
        for (const auto &[key, value] : request["json"].items())
            sent << QString::fromStdString(key) + u'=' +
                        QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
    }
    for (const auto &part : request.value("parts", Json::array())) {
        // File parts have no "value" and are skipped here; describedRequest() lists them
        // separately.
        if (part.contains("value"))
            sent << QString::fromStdString(part["name"]) + u'=' + QString::fromStdString(part["value"]);
    }
    return sent;
}

// Takes the task over and waits for it. The response of a successful call is dropped, so this
// suits tests that look at the failure or at the recorded requests.
QString failureOf(QCoro::Task<ChatResponse> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    // A fixed text instead of an empty string, so that a call which unexpectedly succeeds stands
    // out in a failed comparison.
    return QStringLiteral("<no failure>");
}

/// A recorded request as a list: its path, its parameters as "name=value" in the order sent, then each file
/// as "{field}={file name} {type} {width}x{height}" (the pixels as the server decoded them).
QStringList describedRequest(const Json &request)
{
    QStringList lines{QString::fromStdString(request["path"])};
    lines += sentParameters(request);
    // Files come after the parameters in the list, wherever they stood in the form. The order
    // among the files themselves is kept.
    for (const auto &part : request.value("parts", Json::array())) {
        if (part.contains("filename"))
            lines << QString::fromStdString(part["name"]) + u'=' + QString::fromStdString(part["filename"]) +
                         u' ' + QString::fromStdString(part["contentType"]) + u' ' +
                         QString::fromStdString(part["pixels"]);
    }
    return lines;
}

// JPEG is lossy and has no alpha channel. It serves as a reference that the GPT image models take
// as it is and that dall-e-2 needs converted.
QByteArray jpeg(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// ARGB32 is needed here: with a format that has no alpha channel the fill could not be
// transparent, and the picture would be of no use as a mask.
QByteArray transparentPng(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return encodePng(image);
}

/// The paragraphs the client added after the answer's own text (size notes, revised prompts).
QStringList addedParagraphs(const QString &text)
{
    // Splits at blank lines and drops the first piece: "done", "note" and "revised" joined by
    // blank lines give the list "note", "revised". A text of one paragraph gives an empty list.
    return text.split(QStringLiteral("\n\n")).mid(1);
}

// Writes "name=value" as sentParameters() does, so parameters taken from a profile and parameters
// read from a request look alike in the tables.
QStringList parameterList(const QList<ImageRequestProfile::Parameter> &parameters)
{
    QStringList list;
    for (const auto &[name, value] : parameters)
        list << name + u'=' + value;
    return list;
}

} // namespace

// One service process is started for the whole class and reused by its tests; what changes between
// tests is its behaviour and the settings.
class TestRequestProfiles : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;
    // A service reads these settings at each request, so a change made through set() also reaches
    // a client that already exists. init() replaces the whole object, which removes the overrides
    // of the previous row.
    FixedSettings m_settings;
    QByteArray m_redPng;
    QByteArray m_source;
    QByteArray m_mask;

    /// One call of the client along `route`: "generate", "references" (a PNG and a GIF), "png references"
    /// (two PNGs) or "inpaint".
    QCoro::Task<ChatResponse> call(OpenAIChatService &service, const QString &route)
    {
        // This function is no coroutine itself: it returns the task that the service started.
        // Since the task may still use `service`, the caller must keep the service alive until the
        // task has been awaited.
        if (route == QLatin1String("generate"))
            return service.sendMessage({}, kSquare, QStringLiteral("猫"));
        if (route == QLatin1String("references"))
            return service.sendMessage({ChatImageAttachment(m_redPng, "one.png", "image/png"),
                                        ChatImageAttachment(kRedGif, "two.gif", "image/gif")},
                                       kSquare, QStringLiteral("猫"));
        if (route == QLatin1String("png references"))
            return service.sendMessage({ChatImageAttachment(m_redPng, "one.png", "image/png"),
                                        ChatImageAttachment(m_source, "source.png", "image/png")},
                                       kSquare, QStringLiteral("猫"));
        // The last branch takes whatever route is left, so a misspelt route in a table would run
        // as an inpaint and show up as a wrong path or body.
        return service.editGeneratedImage(ChatImageAttachment(m_source, "source.png", "image/png"),
                                          ChatImageAttachment(m_mask, "inpaint_mask.png", "image/png"),
                                          kSquare, QStringLiteral("猫"));
    }

    /// A sent body with the known image files written as placeholders, so that a table can spell it out.
    QByteArray withPlaceholders(QByteArray body) const
    {
        // The expected PNG is made by the same ImageUploadFormat::accepted() that the client is
        // expected to use. The placeholder thus appears only if the bytes sent are exactly that
        // conversion.
        const QByteArray convertedGif =
            ImageUploadFormat::accepted(ChatImageAttachment(kRedGif, "two.gif", "image/gif")).bytes();
        // `body` is a copy, so the replacements do not touch the caller's data. Bytes of an image
        // that match none of the five known files stay in the body, and the comparison in the test
        // fails.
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
        // The source has another size and colour than the red reference, so the two files differ
        // in their bytes and cannot take each other's placeholder.
        m_source = solidPng(QSize(16, 8), Qt::blue);
        // The mask has the 16x8 of the source on purpose: the strict service refuses a mask whose
        // dimensions differ from those of the image.
        QImage mask(QSize(16, 8), QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        m_mask = encodePng(mask);
    }

    void init()
    {
        // Two settings are enough for a call: the address of the local service and a key. With the
        // style unset, the local host counts as a compatible server.
        m_settings = FixedSettings{{QStringLiteral("OPENAI_BASE_URL"), m_service->origin()},
                                   {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("test-key")}};
        // An empty behaviour means a service without faults or strict rules. It also starts a new
        // record of requests, on which the tests that count requests rely.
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
        // The official host name is merely the beginning of this one. Comparing by prefix would
        // take the relay for the official API, so the whole host has to match.
        QTest::newRow("look-alike host") << "https://api.openai.com.relay.example/v1"
                                         << "" << ApiStyle::compatible;
        QTest::newRow("relay") << "https://relay.example/v1"
                               << "" << ApiStyle::compatible;
        // An empty base URL falls back to the built-in address, and the expected style shows that
        // this address does not count as the official host.
        QTest::newRow("built-in default") << ""
                                          << "" << ApiStyle::compatible;
        QTest::newRow("forced official") << "https://relay.example"
                                         << "official" << ApiStyle::official;
        QTest::newRow("forced compatible") << "https://api.openai.com"
                                           << "compatible" << ApiStyle::compatible;
        QTest::newRow("override trimmed, any case") << "https://relay.example"
                                                    << " Official " << ApiStyle::official;
        // An override that is not understood is ignored and the host decides again. The two rows
        // differ in host alone and so expect different styles.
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
        // An empty cell leaves the setting out altogether instead of storing an empty text, so
        // these rows test the case of a missing override.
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
        // With a compatible server the model name changes nothing: even "dall-e-3" gets the 4K
        // size, output_format and input_fidelity, none of which the official rows for that model
        // contain.
        QTest::newRow("compatible sends everything")
            << compatible << "dall-e-3"
            << "3840x2160"
            << "high" << true
            << QStringList{"size=3840x2160", "quality=high", "output_format=png", "response_format=url",
                           "input_fidelity=high"};
        // The same size and quality as in the row above, now in the official style: the size is
        // kept, and response_format is the one parameter that disappears.
        QTest::newRow("gpt-image-2 takes the large sizes")
            << official << "gpt-image-2"
            << "3840x2160"
            << "high" << true
            << QStringList{"size=3840x2160", "quality=high", "output_format=png", "input_fidelity=high"};
        // 3840x2160 is wider than tall, so it becomes the wide size this model knows, 1536x1024.
        // As `forEdit` is false, input_fidelity is missing too.
        QTest::newRow("gpt-image-1: 4K becomes its landscape size")
            << official << "gpt-image-1"
            << "3840x2160"
            << "medium" << false << QStringList{"size=1536x1024", "quality=medium", "output_format=png"};
        QTest::newRow("gpt-image-1 edit keeps its size")
            << official << "gpt-image-1"
            << "1536x1024"
            << "auto" << true
            << QStringList{"size=1536x1024", "quality=auto", "output_format=png", "input_fidelity=high"};
        QTest::newRow("gpt-image-1.5: 2K square becomes its square")
            << official << "gpt-image-1.5"
            << "2048x2048"
            << "low" << false << QStringList{"size=1024x1024", "quality=low", "output_format=png"};
        // A dated name is treated like the model it begins with: 2048x1152 becomes 1536x1024, just
        // as for gpt-image-1.
        QTest::newRow("gpt-image-1 snapshot")
            << official << "gpt-image-1-2025-04-23"
            << "2048x1152"
            << "high" << true
            << QStringList{"size=1536x1024", "quality=high", "output_format=png", "input_fidelity=high"};
        // The smaller model shares the sizes of gpt-image-1 but lacks input_fidelity, even though
        // this row is an edit. A plain prefix match on "gpt-image-1" would get this wrong.
        QTest::newRow("gpt-image-1-mini: no input_fidelity")
            << official << "gpt-image-1-mini"
            << "1024x1536"
            << "low" << true << QStringList{"size=1024x1536", "quality=low", "output_format=png"};
        // "gpt-image-10" also begins with "gpt-image-1" but is no variant of it. Its 2160x3840
        // must go out unchanged, so the family may not be decided by the prefix alone.
        QTest::newRow("gpt-image-10 is a later model")
            << official << "gpt-image-10"
            << "2160x3840"
            << "auto" << false << QStringList{"size=2160x3840", "quality=auto", "output_format=png"};
        // For this model the quality "high" is sent as "hd", and the picture is asked for as
        // base64. `forEdit` adds nothing here.
        QTest::newRow("dall-e-3: high is hd")
            << official << "dall-e-3"
            << "1024x1024"
            << "high" << true << QStringList{"size=1024x1024", "quality=hd", "response_format=b64_json"};
        // Two values change at once: "medium" becomes "standard", and the size "auto" is left out
        // of the request instead of being sent.
        QTest::newRow("dall-e-3: medium is standard, auto size left out")
            << official << "dall-e-3"
            << "auto"
            << "medium" << false << QStringList{"quality=standard", "response_format=b64_json"};
        // The quality "auto" is left out just as the size "auto" is above, while 3840x2160 becomes
        // 1792x1024.
        QTest::newRow("dall-e-3: 4K is its wide size")
            << official << "dall-e-3"
            << "3840x2160"
            << "auto" << false << QStringList{"size=1792x1024", "response_format=b64_json"};
        QTest::newRow("dall-e-2: no quality")
            << official << "dall-e-2"
            << "1024x1024"
            << "high" << true << QStringList{"size=1024x1024", "response_format=b64_json"};
        // Without a wide size to turn to, the 16:9 choice becomes 1024x1024. The shape is lost
        // here, which is why sizesPerModel() also checks the note shown to the user.
        QTest::newRow("dall-e-2: no wide size, its largest square")
            << official << "dall-e-2"
            << "2048x1152"
            << "low" << false << QStringList{"size=1024x1024", "response_format=b64_json"};
        // A name that fits no known family is treated like the newest models: the chosen size goes
        // out as it is and no response_format is added.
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
        // The profile without response_format is asked for the same options. The table has one row
        // that sends "response_format=url", the compatible one, and that is where this check
        // matters.
        QStringList withoutResponseFormat = parameterList(
            profile.withoutResponseFormat().parameters(ImageGenerationOptions(size, quality), forEdit));
        QVERIFY(!withoutResponseFormat.join(u' ').contains("response_format=url"));
    }

    /// Both styles and the relay route, each request compared with its bytes on the wire.
    void requestsOnTheWire_data()
    {
        QTest::addColumn<QString>("style"); // OPENAI_API_STYLE; empty when unset
        QTest::addColumn<bool>("relay");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The client adds a requirements line to the typed prompt, separated by a blank line. The
        // rows expect it word for word, with the size and quality of kSquare.
        const QString prompt = QStringLiteral("猫\n\n生成要求：尺寸 1024x1024；质量 low。");

        // Members are compared in the order sent. In the raw string literal \n is a backslash and
        // an n, which is the escape a JSON text needs, not a line break. Numbers such as "n" carry
        // no quotes.
        QTest::newRow("compatible generation")
            << "" << false << "generate"
            << "/v1/images/generations"
            << QStringLiteral(
                   R"({"model":"gpt-image-2","prompt":"猫\n\n生成要求：尺寸 1024x1024；质量 low。",)"
                   R"("n":1,"size":"1024x1024","quality":"low","output_format":"png",)"
                   R"("response_format":"url"})")
                   .toUtf8();
        // Both files use the plain field name "image" and the GIF goes out untouched: a compatible
        // server gets the references as the user attached them.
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
        // Compared with the compatible row, response_format is gone and the two streaming members
        // stand at the end.
        QTest::newRow("official generation")
            << "official" << false << "generate"
            << "/v1/images/generations"
            << QStringLiteral(
                   R"({"model":"gpt-image-2","prompt":"猫\n\n生成要求：尺寸 1024x1024；质量 low。",)"
                   R"("n":1,"size":"1024x1024","quality":"low","output_format":"png",)"
                   R"("stream":true,"partial_images":2})")
                   .toUtf8();
        // Several images need the field name "image[]". The GIF is replaced by a PNG, and its file
        // name and content type change with it, so that name, type and bytes agree.
        QTest::newRow("official references: image[], GIF as PNG")
            << "official" << false << "references"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("input_fidelity", "high") + field("stream", "true") + field("partial_images", "2") +
                   filePart("image[]", "one.png", "image/png", "<one.png>") +
                   filePart("image[]", "two.png", "image/png", "<two.gif as PNG>") + kEnd;
        // One image keeps the plain name "image" even in the official style, so the brackets
        // depend on the number of images. The mask has a field of its own and does not count as a
        // second image.
        QTest::newRow("official inpaint: one image")
            << "official" << false << "inpaint"
            << "/v1/images/edits"
            << field("model", "gpt-image-2") + promptField(prompt) + field("n", "1") +
                   field("size", "1024x1024") + field("quality", "low") + field("output_format", "png") +
                   field("input_fidelity", "high") + field("stream", "true") + field("partial_images", "2") +
                   filePart("image", "source.png", "image/png", "<source.png>") +
                   filePart("mask", "inpaint_mask.png", "image/png", "<inpaint_mask.png>") + kEnd;
        // The style is set to official and still has no effect: the relay has its own path and
        // members. It gets the typed prompt and the composed one separately, and neither a model
        // nor a count.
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
        // Setting the relay address is what sends requests to the relay. It points to the same
        // service process, so the request lands in the same record as the others.
        if (relay)
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        // The service refuses "response_format" as the official API does: the official style never sends it.
        if (style == QLatin1String("official"))
            m_service->setBehaviour({{"official", true}});
        OpenAIChatService service(m_settings);
        QCOMPARE(awaitTask(call(service, route)).images.size(), 1);

        const Json requests = m_service->requests();
        // Exactly one request also means that no retry took place, so the body compared below is
        // the first and only attempt.
        QCOMPARE(requests.size(), 1u);
        QTEST(QString::fromStdString(requests[0]["path"]), "path");
        const QByteArray sent = withPlaceholders(sentBody(requests[0]));
        // The whole body is printed on a mismatch, since QCOMPARE would cut a text of this length
        // short.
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
        // Only the last suffix is replaced, whatever its case: "photo.v2.BMP" becomes
        // "photo.v2.png" and keeps its inner dot.
        QTest::newRow("bmp, capital extension") << bmp(QSize(4, 4), Qt::red) << "photo.v2.BMP"
                                                << "image/bmp"
                                                << "photo.v2.png" << true;
        // Name and type both claim PNG while the bytes are BMP. The conversion still happens, so
        // the decision rests on the bytes.
        QTest::newRow("bmp named as png") << bmp(QSize(4, 4), Qt::red) << "odd.png"
                                          << "image/png"
                                          << "odd.png" << true;
        // Without a name there is no suffix to replace, so a complete name is made up:
        // "image.png".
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
        // Works both ways: converted rows must have different bytes, and the PNG row must keep
        // exactly the bytes it came with.
        QCOMPARE(sent.bytes() == bytes, !converted);
        // Naming the format makes the decoder accept PNG alone. A picture passed through as GIF or
        // BMP would give a null image and fail the size check.
        const QImage image = QImage::fromData(sent.bytes(), "PNG");
        QCOMPARE(image.size(), QSize(4, 4));
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::red));
    }

    void unreadableGifFailsBeforeSending()
    {
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        OpenAIChatService service(m_settings);
        // Just the first 12 bytes are kept, too few to decode a picture, while the name and type
        // still say GIF.
        const ChatImageAttachment damaged(kRedGif.left(12), "broken.gif", "image/gif");
        QCOMPARE(failureOf(service.sendMessage({damaged}, kSquare, QStringLiteral("猫"))),
                 QStringLiteral("Exception: 参考图“broken.gif”无法读取，未能转换为 PNG。"));
        // The conversion runs before the request is made, so a damaged file costs no call to the
        // service.
        QCOMPARE(m_service->requests().size(), 0u);
    }

    void refusalsOfResponseFormat_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        // The 400 names the parameter in "param" and gives the code "unknown_parameter". The
        // following rows drop parts of this shape and must still be recognised, because servers
        // word the refusal differently.
        QTest::newRow("official shape")
            << 400
            << QByteArray(R"({"error":{"message":"Unknown parameter: 'response_format'.","type":)"
                          R"("invalid_request_error","param":"response_format","code":"unknown_parameter"}})")
            << true;
        QTest::newRow("message only")
            << 400 << QByteArray(R"({"error":{"message":"Unknown parameter: 'response_format'."}})") << true;
        QTest::newRow("error as text")
            << 400 << QByteArray(R"({"error":"response_format is not supported"})") << true;
        // Here the text stands under "detail" at the top level and there is no "error" member at
        // all, so more than one place has to be searched.
        QTest::newRow("validation detail")
            << 400 << QByteArray(R"({"detail":"Extra inputs are not permitted: response_format"})") << true;
        // The parameter is named, but its value is what the server dislikes. Treating this as
        // unknown would drop a parameter the server does know.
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
        // The text equals that of an accepted row and the status alone differs: 422 is not read as
        // a refusal of the parameter.
        QTest::newRow("not a 400") << 422
                                   << QByteArray(
                                          R"({"error":{"message":"Unknown parameter: 'response_format'."}})")
                                   << false;
        // The status and the words would fit, but the body is not JSON. Searching the raw text
        // would take an error page for a refusal.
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
        // The compatible style sends a GIF as it is, which a server of the official rules refuses.
        QTest::newRow("references") << "png references";
        QTest::newRow("inpaint") << "inpaint";
    }
    void responseFormatRefusedOnceThenLeftOut()
    {
        QFETCH(QString, route);
        // In the strict mode the service refuses response_format, and the settings still use the
        // compatible style, which sends it. That combination triggers the retry.
        m_service->setBehaviour({{"official", true}});
        OpenAIChatService service(m_settings);
        // The message must be announced before the call that logs it. Qt Test fails the test if
        // the announced message does not appear, so this also checks that the log line is written.
        QTest::ignoreMessage(QtInfoMsg,
                             "The image API does not take response_format; it is left out from now on");
        QCOMPARE(awaitTask(call(service, route)).images.size(), 1);
        Json requests = m_service->requests();
        QCOMPARE(requests.size(), 2u);
        QStringList first = sentParameters(requests[0]);
        // removeAll() changes `first` as well as returning the count. From here on the list is the
        // first request without the refused parameter, and both later comparisons depend on that.
        QVERIFY(first.removeAll("response_format=url") == 1);
        QCOMPARE(sentParameters(requests[1]), first); // the same request, without it
        QCOMPARE(text(requests[0]["path"]), text(requests[1]["path"]));

        QCOMPARE(awaitTask(call(service, route)).images.size(), 1); // no second log line either
        requests = m_service->requests();
        // Two requests from the first call and one from the second: the client remembered the
        // refusal and did not try the parameter again.
        QCOMPARE(requests.size(), 3u);
        QCOMPARE(sentParameters(requests[2]), first);
    }

    void otherRefusalsAreShownWithoutRetry_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("requests");
        // A refused parameter other than response_format is not dropped and retried. The server's
        // message reaches the user behind a fixed introduction, after one request.
        QTest::newRow("unknown output_format")
            << "generate" << QJsonObject{{"unknownParameters", QJsonArray{"output_format"}}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'output_format'." << 1;
        QTest::newRow("unknown input_fidelity")
            << "references" << QJsonObject{{"unknownParameters", QJsonArray{"input_fidelity"}}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'input_fidelity'." << 1;
        // The same parameter with another complaint: as the value is refused and not the
        // parameter, there is no second attempt.
        QTest::newRow("invalid response_format value")
            << "generate"
            << QJsonObject{{"mode", "error-json"},
                           {"status", 400},
                           {"message", "Invalid value for 'response_format': 'url'."}}
            << "Exception: 图片生成请求失败：Invalid value for 'response_format': 'url'." << 1;
        // The wording would lead to a retry with a 400. With status 500 it does not, so the
        // failure is shown after a single request.
        QTest::newRow("response_format named in a 500")
            << "generate"
            << QJsonObject{{"mode", "error-json"},
                           {"status", 500},
                           {"message", "Unknown parameter: 'response_format'."}}
            << "Exception: 图片生成请求失败：Unknown parameter: 'response_format'." << 1;
        // The first request is refused for response_format and the retry for input_fidelity. The
        // second refusal ends the call, which makes two requests and shows the message of the last
        // one.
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
        // Only the row with two requests gets as far as the log line. Announcing it for the other
        // rows would fail them, as the message would not come.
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
            // The first client ends with this block, before the second is made. What it learnt is
            // held by the object and not by the class, so the second client has to go through the
            // refusal again.
            OpenAIChatService first(m_settings);
            awaitTask(first.sendMessage({}, kSquare, QStringLiteral("猫")));
        }
        QTest::ignoreMessage(QtInfoMsg,
                             "The image API does not take response_format; it is left out from now on");
        OpenAIChatService second(m_settings);
        awaitTask(second.sendMessage({}, kSquare, QStringLiteral("猫")));
        // Two clients with one refused request and one retry each give 4. If the knowledge were
        // shared between clients, the count would be 3.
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
        // The strict rules have to go before the next call, because the compatible style sends
        // response_format again. This also starts a new record.
        m_service->setBehaviour({});
        awaitTask(service.sendMessage({}, kSquare, QStringLiteral("猫")));
        // Index 0 is the request sent after the switch, since the record was started anew. It
        // shows that the client had not learnt to leave the parameter out: the official style had
        // met no refusal.
        QVERIFY(sentParameters(m_service->requests()[0]).contains("response_format=url"));
    }

    /// Every model family along every route of the official style, against a server that holds each request
    /// to the official rules for its model: the whole request as it arrived, or the message it was stopped
    /// with before anything was sent.
    void officialRequestsPerModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("request"); // empty when nothing may be sent
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("partialImages"); // OPENAI_PARTIAL_IMAGES; empty when not set
        // The prompt names the size sent.
        const auto prompt = [](const QStringList &parameters) {
            // Finds the size entry and cuts off "size=", 5 characters: "size=1536x1024" gives
            // "1536x1024". The size named in the prompt therefore follows the one sent, so a
            // replaced size must change both.
            return QStringLiteral("prompt=猫\n\n生成要求：尺寸 %1；质量 high。")
                .arg(parameters.filter(QRegularExpression("^size=")).value(0).mid(5));
        };
        // The positions matter: the entries of `gptFiles` below stand in the same order, and the
        // loops use one index for both lists.
        const QStringList routes{"generation", "one reference", "three references", "inpaint", "outpaint"};
        const auto generation = [&](const QString &model, const QStringList &parameters) {
            return QStringList{"/v1/images/generations", "model=" + model, prompt(parameters), "n=1"} +
                   parameters;
        };
        // The files follow the parameters, as describedRequest() writes them. A generation has no
        // such list and goes to a different path.
        const auto edit = [&](const QString &model, const QStringList &parameters, const QStringList &files) {
            return QStringList{"/v1/images/edits", "model=" + model, prompt(parameters), "n=1"} + parameters +
                   files;
        };
        // The JPEG keeps its name, type and shape, as the GPT image models take JPEG. Just the GIF
        // in the next list turns into a PNG, named two.png.
        const QStringList oneReference{"image=photo.jpg image/jpeg 16x8"};
        const QStringList threeReferences{"image[]=one.png image/png 8x8",
                                          "image[]=photo.jpg image/jpeg 16x8",
                                          "image[]=two.png image/png 4x4"};
        const QStringList inpaint{"image=source.png image/png 16x16",
                                  "mask=inpaint_mask.png image/png 16x16"};
        const QStringList outpaint{"image=outpaint_canvas.png image/png 24x16",
                                   "mask=outpaint_mask.png image/png 24x16"};
        // The first entry is empty because a generation sends no files. It is there to keep the
        // index equal to the position in `routes`.
        const QList<QStringList> gptFiles{{}, oneReference, threeReferences, inpaint, outpaint};

        // The GPT image models take every route, streamed with 2 partial images unless chosen otherwise;
        // gpt-image-1-mini has no input_fidelity.
        const QStringList streamed{"stream=true", "partial_images=2"};
        // "flux-pro" stands for a model the client has no rules for and is expected to behave like
        // gpt-image-2. The size 1536x1024 is one that all four take, so no replacement gets in the
        // way.
        for (const QString model : {"gpt-image-2", "gpt-image-1", "gpt-image-1-mini", "flux-pro"}) {
            const QStringList parameters{"size=1536x1024", "quality=high", "output_format=png"};
            const QStringList fidelity = model == QLatin1String("gpt-image-1-mini")
                                             ? QStringList{}
                                             : QStringList{"input_fidelity=high"};
            QTest::addRow("%s, generation", qPrintable(model))
                << model << routes[0] << generation(model, parameters + streamed) << ""
                << "";
            // Starts at 1, since the generation was added above without input_fidelity and files.
            for (int i = 1; i < routes.size(); ++i)
                QTest::addRow("%s, %s", qPrintable(model), qPrintable(routes[i]))
                    << model << routes[i] << edit(model, parameters + fidelity + streamed, gptFiles[i]) << ""
                    << "";
        }
        const QStringList gptImage2{"size=1536x1024", "quality=high", "output_format=png"};
        // Setting the partial images to 0 removes both "stream" and "partial_images", and not just
        // the number. The rest of the request is the same as in the streamed rows.
        QTest::newRow("gpt-image-2, generation, streaming off")
            << "gpt-image-2" << routes[0] << generation("gpt-image-2", gptImage2) << ""
            << "0";
        QTest::newRow("gpt-image-2, inpaint, streaming off")
            << "gpt-image-2" << routes[3]
            << edit("gpt-image-2", gptImage2 + QStringList{"input_fidelity=high"}, inpaint) << ""
            << "0";
        QTest::newRow("gpt-image-1, generation, 3 partial images")
            << "gpt-image-1" << routes[0]
            << generation("gpt-image-1", gptImage2 + QStringList{"stream=true", "partial_images=3"}) << ""
            << "3";
        QTest::newRow("gpt-image-1, one reference, 1 partial image")
            << "gpt-image-1" << routes[1]
            << edit("gpt-image-1",
                    gptImage2 + QStringList{"input_fidelity=high", "stream=true", "partial_images=1"},
                    oneReference)
            << ""
            << "1";

        // dall-e-3 draws from text only: every edit stops before it is sent.
        const QString dallE3Refusal =
            QStringLiteral("Exception: 模型 dall-e-3 "
                           "只能根据文字生成图片，不能使用参考图，也不能局部重绘或扩图。请移除参考图后"
                           "再发送，或把 OPENAI_IMAGE_MODEL 换成 gpt-image-1、dall-e-2 等能编辑图片的模型。");
        // The DALL·E models have no streamed answers, whatever was chosen.
        QTest::newRow("dall-e-3, generation")
            << "dall-e-3" << routes[0]
            << generation("dall-e-3", {"size=1792x1024", "quality=hd", "response_format=b64_json"}) << ""
            << "3";
        // An empty list means that no request may be sent. The four edit routes share one message,
        // because the model cannot edit whatever the number of images.
        for (int i = 1; i < routes.size(); ++i)
            QTest::addRow("dall-e-3, %s", qPrintable(routes[i]))
                << "dall-e-3" << routes[i] << QStringList{} << dallE3Refusal << "";

        // dall-e-2 edits one square PNG: a reference is squared, a canvas that is not square stops.
        const QStringList dallE2{"size=1024x1024", "response_format=b64_json"};
        QTest::newRow("dall-e-2, generation")
            << "dall-e-2" << routes[0] << generation("dall-e-2", dallE2) << ""
            << "";
        // The 16x8 JPEG becomes a 16x16 PNG: the side of the square is the longer side of the
        // picture, and the file name gets the new suffix. The 2 partial images chosen have no
        // effect.
        QTest::newRow("dall-e-2, one reference: a square PNG")
            << "dall-e-2" << routes[1] << edit("dall-e-2", dallE2, {"image=photo.png image/png 16x16"}) << ""
            << "2";
        // References are not dropped silently to meet the model's limit. The message names how
        // many there are, here 3, and nothing is sent.
        QTest::newRow("dall-e-2, three references")
            << "dall-e-2" << routes[2] << QStringList{}
            << "Exception: 模型 dall-e-2 一次只能使用一张参考图，当前有 3 张。请只保留一张后再发送。"
            << "";
        QTest::newRow("dall-e-2, inpaint")
            << "dall-e-2" << routes[3] << edit("dall-e-2", dallE2, inpaint) << ""
            << "";
        // A reference is squared, but a canvas is not: its 24x16 are named in the message and the
        // call stops. The inpaint above passes because its source and mask are 16x16 already.
        QTest::newRow("dall-e-2, outpaint of a wide canvas")
            << "dall-e-2" << routes[4] << QStringList{}
            << "Exception: 模型 dall-e-2 只能编辑正方形图片，这次要发送的图片是 24x16。请换用 gpt-image-1 "
               "等模型，或让扩图后的画布仍是正方形。"
            << "";
    }
    void officialRequestsPerModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, route);
        QFETCH(QStringList, request);
        QFETCH(QString, partialImages);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        if (!partialImages.isEmpty())
            m_settings.set(QStringLiteral("OPENAI_PARTIAL_IMAGES"), partialImages);
        // "official" switches the strict rules on, and the mode makes the service answer in the
        // official manner. A successful call therefore proves that the request keeps the rules for
        // its model.
        m_service->setBehaviour({{"official", true}, {"mode", "official"}});
        OpenAIChatService service(m_settings);
        const ImageGenerationOptions options(QStringLiteral("1536x1024"), QStringLiteral("high"));
        const ChatImageAttachment photo(jpeg(QSize(16, 8), Qt::green), "photo.jpg", "image/jpeg");
        // Returns the service's task and is no coroutine itself, so its references to the locals
        // are needed only during the call. As in call(), the last branch takes the remaining
        // route, here the outpaint.
        const auto task = [&]() -> QCoro::Task<ChatResponse> {
            if (route == QLatin1String("generation"))
                return service.sendMessage({}, options, QStringLiteral("猫"));
            if (route == QLatin1String("one reference"))
                return service.sendMessage({photo}, options, QStringLiteral("猫"));
            if (route == QLatin1String("three references"))
                return service.sendMessage({ChatImageAttachment(m_redPng, "one.png", "image/png"), photo,
                                            ChatImageAttachment(kRedGif, "two.gif", "image/gif")},
                                           options, QStringLiteral("猫"));
            if (route == QLatin1String("inpaint"))
                return service.editGeneratedImage(
                    ChatImageAttachment(solidPng(QSize(16, 16), Qt::blue), "source.png", "image/png"),
                    ChatImageAttachment(transparentPng(QSize(16, 16)), "inpaint_mask.png", "image/png"),
                    options, QStringLiteral("猫"));
            return service.editGeneratedImage(
                ChatImageAttachment(transparentPng(QSize(24, 16)), "outpaint_canvas.png", "image/png"),
                ChatImageAttachment(transparentPng(QSize(24, 16)), "outpaint_mask.png", "image/png"), options,
                QStringLiteral("猫"));
        };
        const QString failure = failureOf(task());
        const Json requests = m_service->requests();
        // Rows with an empty list expect a refusal. They return early, since the comparisons after
        // this block need a recorded request.
        if (request.isEmpty()) {
            QTEST(failure, "failure");
            QCOMPARE(requests.size(), 0u);
            // The same answer before any work for the screen, which keeps the prompt and references.
            const qsizetype references = route == QLatin1String("one reference")      ? 1
                                         : route == QLatin1String("three references") ? 3
                                                                                      : 1;
            // refusalBeforeSending() gets just the number of images and whether there is a mask. A
            // masked edit counts its source as one image, which is why the fallback above is 1.
            const bool masked = route == QLatin1String("inpaint") || route == QLatin1String("outpaint");
            if (route != QLatin1String("outpaint")) // the canvas's shape is known only once it is made
                QCOMPARE(QStringLiteral("Exception: ") +
                             service.refusalBeforeSending(references, masked).value_or(QString()),
                         failure);
            return;
        }
        QCOMPARE(failure, QStringLiteral("<no failure>")); // accepted by the official rules
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(describedRequest(requests[0]), request);
        // Unlike in the refusal branch, the generation occurs here and counts no image at all.
        // Inpaint and outpaint again count one.
        const qsizetype references = route == QLatin1String("generation")         ? 0
                                     : route == QLatin1String("three references") ? 3
                                                                                  : 1;
        // Both masked routes end in "paint". An accepted request must not be announced as refused,
        // or the screen would block a send that the server takes.
        QCOMPARE(service.refusalBeforeSending(references, route.endsWith(QLatin1String("paint"))),
                 std::nullopt);
    }

    /// One and three images per send, per model, against the server that holds each request to the
    /// official rules: the whole request as it arrived and the images the answer holds. A request for
    /// several images is not streamed; dall-e-3 and the relay make one image per request and are asked for
    /// one.
    void variationsPerModel_data()
    {
        QTest::addColumn<QString>("model"); // empty: the relay
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("withReference");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("request");
        QTest::addColumn<int>("images");
        QTest::addColumn<QString>("singleImageNote");
        const QString prompt = QStringLiteral("prompt=猫\n\n生成要求：尺寸 1024x1024；质量 high。");
        const QStringList gpt{"size=1024x1024", "quality=high", "output_format=png"};
        const QStringList streamed{"stream=true", "partial_images=2"};
        const QString photo = QStringLiteral("image=photo.jpg image/jpeg 16x8");
        // The same rows run for one image and for three, so the streaming parameters and the count
        // can be compared between otherwise equal requests.
        for (const int count : {1, 3}) {
            const QString n = QStringLiteral("n=%1").arg(count);
            const QStringList stream = count == 1 ? streamed : QStringList{};
            QTest::addRow("gpt-image-2, generation, n = %d", count)
                << "gpt-image-2"
                << "official" << false << count
                << QStringList{"/v1/images/generations", "model=gpt-image-2", prompt, n} + gpt + stream
                << count << "";
            QTest::addRow("gpt-image-1, one reference, n = %d", count)
                << "gpt-image-1"
                << "official" << true << count
                << QStringList{"/v1/images/edits", "model=gpt-image-1", prompt, n} + gpt +
                       QStringList{"input_fidelity=high"} + stream + QStringList{photo}
                << count << "";
            // The count is passed on unchanged, up to the 3 tested here. Nothing about streaming
            // appears for either count, because this model is not streamed.
            QTest::addRow("dall-e-2, generation, n = %d", count)
                << "dall-e-2"
                << "official" << false << count
                << QStringList{"/v1/images/generations", "model=dall-e-2",          prompt, n,
                               "size=1024x1024",         "response_format=b64_json"}
                << count << "";
            // Whatever is chosen, "n=1" is sent and one image expected. The note tells the user
            // why a choice of 3 gives one picture.
            QTest::addRow("dall-e-3, generation, %d chosen", count)
                << "dall-e-3"
                << "official" << false << count << QStringList{"/v1/images/generations",
                                                               "model=dall-e-3",
                                                               prompt,
                                                               "n=1",
                                                               "size=1024x1024",
                                                               "quality=hd",
                                                               "response_format=b64_json"}
                << 1 << QStringLiteral("模型 dall-e-3 每次只生成 1 张图片。");
            // The compatible style is not streamed even for one image, so this row has no
            // streaming parameters to leave out; it has "response_format=url" instead.
            QTest::addRow("compatible server, generation, n = %d", count)
                << "gpt-image-2"
                << "compatible" << false << count
                << QStringList{"/v1/images/generations", "model=gpt-image-2", prompt, n} + gpt +
                       QStringList{"response_format=url"}
                << count << "";
        }
        // mid(7) cuts off "prompt=" so that the same composed text can be expected under
        // "composedPrompt". The relay gets no count, so three chosen images still give one.
        QTest::newRow("relay, 3 chosen")
            << ""
            << "compatible" << false << 3
            << QStringList{"/v1/chat/generate", "prompt=猫",    "composedPrompt=" + prompt.mid(7),
                           "size=1024x1024",    "quality=high", "referenceImages=[]"}
            << 1 << QStringLiteral("中转服务每次只生成 1 张图片。");
    }
    void variationsPerModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, style);
        QFETCH(bool, withReference);
        QFETCH(int, count);
        QFETCH(QStringList, request);
        // An empty model marks the relay row. The model setting stays unset there, as the relay's
        // request does not carry one.
        if (model.isEmpty())
            m_settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        else
            m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), style);
        m_service->setBehaviour({{"official", style == QLatin1String("official")}, {"mode", "official"}});
        OpenAIChatService service(m_settings);
        QTEST(service.singleImageNote(), "singleImageNote");
        // What the send stores and sends: the count the model takes.
        const ImageGenerationOptions options = service.heldToModel(
            ImageGenerationOptions(QStringLiteral("1024x1024"), QStringLiteral("high"), count));
        // The column "images" is checked twice: here as the count the options are reduced to, 3
        // becoming 1 for dall-e-3, and below as the number of pictures in the answer.
        QTEST(options.count(), "images");

        const ChatImageAttachment photo(jpeg(QSize(16, 8), Qt::green), "photo.jpg", "image/jpeg");
        const ChatResponse response = awaitTask(service.sendMessage(
            withReference ? QList{photo} : QList<ChatImageAttachment>{}, options, QStringLiteral("猫")));
        const Json requests = m_service->requests();
        QCOMPARE(requests.size(), 1u);
        QCOMPARE(describedRequest(requests[0]), request);
        QTEST(int(response.images.size()), "images");
        // Variations are different pictures.
        QSet<QByteArray> distinct;
        // An image arrives either as bytes or as an address, depending on the server, so the
        // address is the fallback key. Equal pictures would fall together in the set and make it
        // smaller than the list.
        for (const GeneratedImageAsset &image : response.images)
            distinct.insert(image.imageBytes().value_or(image.imageUrl().value_or(QString()).toUtf8()));
        QCOMPARE(int(distinct.size()), int(response.images.size()));
    }

    /// The size chosen, per model: what is sent, the note under the answer, and the size the answer is
    /// labelled and named with (the picture's own).
    void sizesPerModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("sent"); // empty when left out
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("pixels");
        // Builds the expected sentence from the model, the size chosen and the size sent. Rows in
        // which the size is not replaced leave the note empty.
        const auto note = [](const char *model, const char *chosen, const char *sent) {
            return QStringLiteral("%1 不支持所选尺寸 %2，已改为 %3 发送。").arg(model, chosen, sent);
        };
        QTest::newRow("gpt-image-1, 4K wide")
            << "gpt-image-1"
            << "3840x2160"
            << "1536x1024" << note("gpt-image-1", "3840x2160", "1536x1024") << "3:2"
            << "1536x1024";
        QTest::newRow("gpt-image-1, 4K tall")
            << "gpt-image-1"
            << "2160x3840"
            << "1024x1536" << note("gpt-image-1", "2160x3840", "1024x1536") << "2:3"
            << "1024x1536";
        QTest::newRow("gpt-image-1, 2K square")
            << "gpt-image-1"
            << "2048x2048"
            << "1024x1024" << note("gpt-image-1", "2048x2048", "1024x1024") << "1:1"
            << "1024x1024";
        // "auto" is sent as it is and causes no note. The size of the picture is known only from
        // the answer, and the label follows the picture.
        QTest::newRow("gpt-image-1, auto settles on a square") << "gpt-image-1"
                                                               << "auto"
                                                               << "auto"
                                                               << ""
                                                               << "1:1"
                                                               << "1024x1024";
        QTest::newRow("gpt-image-1-mini, 2K wide")
            << "gpt-image-1-mini"
            << "2048x1152"
            << "1536x1024" << note("gpt-image-1-mini", "2048x1152", "1536x1024") << "3:2"
            << "1536x1024";
        // Here the chosen size is taken, so there is no note, and the label adds the resolution
        // class to the ratio.
        QTest::newRow("gpt-image-2 takes 2K wide") << "gpt-image-2"
                                                   << "2048x1152"
                                                   << "2048x1152"
                                                   << ""
                                                   << "16:9（2K）"
                                                   << "2048x1152";
        // 1792x1024 is labelled with its plain dimensions and not with a ratio, unlike the sizes
        // in the rows above.
        QTest::newRow("dall-e-3, 3:2")
            << "dall-e-3"
            << "1536x1024"
            << "1792x1024" << note("dall-e-3", "1536x1024", "1792x1024") << "1792x1024"
            << "1792x1024";
        QTest::newRow("dall-e-3, 4K wide")
            << "dall-e-3"
            << "3840x2160"
            << "1792x1024" << note("dall-e-3", "3840x2160", "1792x1024") << "1792x1024"
            << "1792x1024";
        QTest::newRow("dall-e-3, 2:3")
            << "dall-e-3"
            << "1024x1536"
            << "1024x1792" << note("dall-e-3", "1024x1536", "1024x1792") << "1024x1792"
            << "1024x1792";
        QTest::newRow("dall-e-3, square as chosen") << "dall-e-3"
                                                    << "1024x1024"
                                                    << "1024x1024"
                                                    << ""
                                                    << "1:1"
                                                    << "1024x1024";
        // Unlike gpt-image-1, this model gets no size at all for "auto", hence the empty cell for
        // the size sent. The picture is still labelled by its own size.
        QTest::newRow("dall-e-3, auto left out") << "dall-e-3"
                                                 << "auto"
                                                 << ""
                                                 << ""
                                                 << "1:1"
                                                 << "1024x1024";
        QTest::newRow("dall-e-2, no wide size")
            << "dall-e-2"
            << "1536x1024"
            << "1024x1024" << note("dall-e-2", "1536x1024", "1024x1024") << "1:1"
            << "1024x1024";
    }
    void sizesPerModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, chosen);
        QFETCH(QString, sent);
        QFETCH(QString, note);
        QFETCH(QString, pixels);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        m_service->setBehaviour({{"official", true}, {"mode", "official"}});
        OpenAIChatService service(m_settings);
        const ImageGenerationOptions options(chosen, QStringLiteral("auto"));
        const ChatResponse response = awaitTask(service.sendMessage({}, options, QStringLiteral("灯塔")));

        const QStringList parameters = sentParameters(m_service->requests()[0]);
        const QStringList sizes = parameters.filter(QRegularExpression("^size="));
        // When nothing is to be sent, the filtered list itself must be empty. Reading a first
        // entry instead would not tell a missing size from an empty one.
        QCOMPARE(sizes, sent.isEmpty() ? QStringList{} : QStringList{"size=" + sent});
        // The prompt's requirements line names the size sent (the one chosen when none is).
        const QString prompt = text(m_service->requests()[0]["json"]["prompt"]);
        QVERIFY2(prompt.endsWith(QStringLiteral("尺寸 %1；质量 auto。").arg(sent.isEmpty() ? chosen : sent)),
                 qPrintable(prompt));
        QStringList added = addedParagraphs(response.text);
        // A revised prompt may be added for some models and is not the subject here. It is taken
        // out so that the size note is the one paragraph left, if there is one.
        added.removeIf([](const QString &p) { return p.startsWith(QStringLiteral("修订后的提示词：")); });
        QCOMPARE(added, note.isEmpty() ? QStringList{} : QStringList{note});

        QCOMPARE(response.images.size(), 1);
        // Decodes the picture and splits the expected text at the "x": "1536x1024" gives 1536 and
        // 1024. The label checked below thus rests on the real size.
        QCOMPARE(QImage::fromData(*response.images[0].imageBytes()).size(),
                 QSize(pixels.section(u'x', 0, 0).toInt(), pixels.section(u'x', 1, 1).toInt()));
        // The picture's size is kept apart; the stored options are the request's (a reported size in
        // place of "auto").
        QCOMPARE(response.pixelSize, pixels);
        QTEST(ImageGenerationOptions::displaySizeLabel(*response.pixelSize), "label");
        const ChatMessage stored = response.botMessage(options, QStringLiteral("海边灯塔"));
        // With "auto" chosen, the stored size is the one the server reported, or "auto" if it
        // reported none. An explicit choice is stored as chosen, even when another size was sent.
        QCOMPARE(stored.generationOptions()->size(),
                 chosen == QLatin1String("auto") ? response.reportedSize.value_or(chosen) : chosen);
        // The file name holds the picture's own size: for 3840x2160 chosen and 1536x1024 received,
        // the latter stands in the name.
        QVERIFY2(response.images[0].fileName().startsWith("packy_" + pixels + "_"),
                 qPrintable(response.images[0].fileName()));
    }

    /// The strict server refuses what the official API refuses, so the tables above prove something: edit
    /// bodies that break one rule each, posted as they are.
    void strictServerRefusesBrokenEdits_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("fields"); // "name=value" after model and prompt
        QTest::addColumn<QList<QByteArray>>("images");
        QTest::addColumn<QByteArray>("mask"); // none when empty
        QTest::addColumn<QString>("message");
        const QByteArray square = solidPng(QSize(16, 16), Qt::red);
        const QByteArray mask = transparentPng(QSize(16, 16));
        // RGB32 leads to a PNG without an alpha channel, needed for the row that expects a
        // complaint about RGB. The square made by solidPng() serves the rows in which the image
        // must not be the reason.
        QImage opaque(QSize(16, 16), QImage::Format_RGB32);
        opaque.fill(Qt::red);
        QTest::newRow("dall-e-3 edits nothing")
            << "dall-e-3" << QStringList{} << QList<QByteArray>{square} << QByteArray()
            << "Invalid value for 'model': 'dall-e-3'. Supported values are: 'dall-e-2', 'gpt-image-1', "
               "'gpt-image-1-mini', 'gpt-image-1.5', 'gpt-image-2'.";
        QTest::newRow("dall-e-2, hd")
            << "dall-e-2" << QStringList{"quality=hd"} << QList<QByteArray>{square} << QByteArray()
            << "Invalid value for 'quality': 'hd'. Supported values are: 'standard'.";
        QTest::newRow("dall-e-2, two images")
            << "dall-e-2" << QStringList{} << QList<QByteArray>{square, square} << QByteArray()
            << "dall-e-2 edits take exactly one image.";
        // The JPEG is 16x16, so the square rule is met and its format is the one thing wrong. The
        // other rows likewise break a single rule, so the message shows which one was checked.
        QTest::newRow("dall-e-2, a JPEG")
            << "dall-e-2" << QStringList{} << QList<QByteArray>{jpeg(QSize(16, 16), Qt::red)} << QByteArray()
            << "Invalid input image - dall-e-2 takes a PNG file.";
        QTest::newRow("dall-e-2, not square")
            << "dall-e-2" << QStringList{} << QList<QByteArray>{solidPng(QSize(16, 8), Qt::red)}
            << QByteArray() << "Invalid input image - must be square, got 16x8.";
        // The image is a square PNG, but it has no alpha channel and no mask is sent with it. For
        // dall-e-2 one of the two has to say where to paint.
        QTest::newRow("dall-e-2, no alpha and no mask")
            << "dall-e-2" << QStringList{} << QList<QByteArray>{encodePng(opaque)} << QByteArray()
            << "Invalid input image - format must be in ['RGBA', 'LA', 'L'], got RGB.";
        QTest::newRow("dall-e-2, output_format")
            << "dall-e-2" << QStringList{"output_format=png"} << QList<QByteArray>{square} << QByteArray()
            << "The 'output_format' parameter is not supported with model 'dall-e-2'.";
        // The mask is 8x8 against an image of 16x16. It does have an alpha channel, so the size
        // alone is at fault.
        QTest::newRow("mask of another size")
            << "gpt-image-1" << QStringList{} << QList<QByteArray>{square} << transparentPng(QSize(8, 8))
            << "Invalid mask - must have an alpha channel and the image's dimensions.";
        QTest::newRow("gpt-image-1, 4K")
            << "gpt-image-1" << QStringList{"size=3840x2160"} << QList<QByteArray>{square} << mask
            << "Invalid value for 'size': '3840x2160'. Supported values are: "
               "'auto', '1024x1024', '1536x1024', '1024x1536'.";
        QTest::newRow("gpt-image-1-mini, input_fidelity")
            << "gpt-image-1-mini" << QStringList{"input_fidelity=high"} << QList<QByteArray>{square} << mask
            << "The 'input_fidelity' parameter is not supported with model 'gpt-image-1-mini'.";
        QTest::newRow("gpt-image-2, response_format")
            << "gpt-image-2" << QStringList{"response_format=b64_json"} << QList<QByteArray>{square} << mask
            << "Unknown parameter: 'response_format'.";
        // The message names the file, "image-1", which is the name the test below gives to the
        // first upload.
        QTest::newRow("gpt-image-1, a GIF")
            << "gpt-image-1" << QStringList{} << QList<QByteArray>{kRedGif} << QByteArray()
            << "Invalid image file 'image-1': gpt-image-1 takes PNG, JPEG or WebP images.";
    }
    void strictServerRefusesBrokenEdits()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, fields);
        QFETCH(QList<QByteArray>, images);
        QFETCH(QByteArray, mask);
        m_service->setBehaviour({{"official", true}});
        // The form is built by hand and posted through HttpClient. OpenAIChatService would stop or
        // repair many of these requests itself, and the service's rules would not be reached.
        MultipartFormBody form;
        form.addText(QStringLiteral("model"), model);
        form.addText(QStringLiteral("prompt"), QStringLiteral("cat"));
        // The name is the first section and the value everything after the first "=", so a value
        // may contain further equals signs.
        for (const QString &field : fields)
            form.addText(field.section(u'=', 0, 0), field.section(u'=', 1));
        // The field name follows the number of images, as in real requests. No content type is
        // given, since the rows mix PNG, JPEG and GIF.
        for (qsizetype i = 0; i < images.size(); ++i)
            form.addFile(images.size() > 1 ? QStringLiteral("image[]") : QStringLiteral("image"),
                         QStringLiteral("image-%1").arg(i + 1), std::nullopt, images[i]);
        if (!mask.isEmpty())
            form.addFile(QStringLiteral("mask"), QStringLiteral("mask.png"), QStringLiteral("image/png"),
                         mask);
        QNetworkRequest request(QUrl(m_service->origin() + QStringLiteral("/v1/images/edits")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
        request.setRawHeader("Authorization", "Bearer test-key");
        HttpClient http;
        const HttpResult result = awaitTask(http.post(request, form.finish()));
        QCOMPARE(result.status, 400);
        const Json body = Json::parse(result.body.toStdString());
        QTEST(QString::fromStdString(body["error"]["message"]), "message");
    }

    /// The prompt as sent, requirements line included, is held to the model's limit before anything goes out.
    void promptsOverTheModelLimitAreRefused_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("count"); // of the letter; the requirements line adds 28 characters
        QTest::addColumn<int>("limit"); // 0: it fits
        QTest::newRow("dall-e-2 at its limit") << "dall-e-2"
                                               << "a" << 972 << 0;
        // 973 letters and the 28 added characters make 1001, one over the limit of 1000. The row
        // before it ends exactly at 1000 and must pass.
        QTest::newRow("dall-e-2 one over") << "dall-e-2"
                                           << "a" << 973 << 1000;
        // 995 letters alone would fit. With the requirements line they are 1023, so the check has
        // to use the composed prompt and not the typed one.
        QTest::newRow("dall-e-2, 995 typed") << "dall-e-2"
                                             << "a" << 995 << 1000;
        // Each of these characters takes three bytes in UTF-8. The row passes because characters
        // are counted and not bytes.
        QTest::newRow("dall-e-2, Chinese at its limit") << "dall-e-2"
                                                        << "灯" << 972 << 0;
        // A QString stores this character as two units, so 972 of them have a size() of 1944.
        // Counting units would refuse the prompt; counting characters gives 1000 with the added
        // line.
        QTest::newRow("dall-e-2, characters beyond 16 bits count once") << "dall-e-2"
                                                                        << "🌊" << 972 << 0;
        QTest::newRow("dall-e-3 at its limit") << "dall-e-3"
                                               << "a" << 3972 << 0;
        QTest::newRow("dall-e-3 one over") << "dall-e-3"
                                           << "a" << 3973 << 4000;
        QTest::newRow("gpt-image-1 at its limit") << "gpt-image-1"
                                                  << "a" << 31972 << 0;
        QTest::newRow("gpt-image-1.5 one over") << "gpt-image-1.5"
                                                << "a" << 31973 << 32000;
        // 40028 characters in all, more than any limit in the table. A model without a known limit
        // is not checked, and the server has the last word.
        QTest::newRow("a model without a known limit") << "house-model"
                                                       << "a" << 40000 << 0;
    }
    void promptsOverTheModelLimitAreRefused()
    {
        QFETCH(QString, model);
        QFETCH(QString, letter);
        QFETCH(int, count);
        QFETCH(int, limit);
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        OpenAIChatService service(m_settings);
        const QString prompt = letter.repeated(count);
        const ImageGenerationOptions options(QStringLiteral("1024x1024"), QStringLiteral("auto"));
        const auto refusal = service.promptRefusal(false, options, prompt);
        // Zero stands for a prompt that fits: no refusal may be returned, and if there is one, its
        // text is printed.
        if (limit == 0) {
            QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
            return;
        }
        // The message gives the total and not the typed length: for 973 letters it says 1001
        // characters. The 28 hold for the size 1024x1024 with the quality "auto"; other options
        // would change the length of the added line.
        const QString message =
            QStringLiteral("提示词过长：模型 %1 的提示词最多 %2 个字符，加上尺寸和质量要求后共 %3 个字符。"
                           "请缩短后再发送。")
                .arg(model)
                .arg(limit)
                .arg(count + 28);
        QCOMPARE(refusal.value_or(QString()), message);
        // The request itself is refused the same way, and nothing reaches the server.
        QCOMPARE(failureOf(service.sendMessage({}, options, prompt)),
                 QStringLiteral("Exception: ") + message);
        // Zero requests show that the limit is enforced inside sendMessage() too, for callers that
        // did not ask promptRefusal() first.
        QCOMPARE(m_service->requests().size(), 0u);
    }

    /// The service's own multipart reader: a damaged body is refused whole, never read into parts that
    /// swallow the rest of it.
    void damagedMultipartBodiesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("nPart"); // the part of "n", between its delimiter and the next
        QTest::addColumn<int>("status");
        QTest::newRow("a well-formed part")
            << QByteArray("Content-Disposition: form-data; name=\"n\"\r\n\r\n1\r\n") << 200;
        // After the blank line comes one more line break, which belongs to the next delimiter. The
        // value between them is empty, and that is allowed.
        QTest::newRow("an empty value")
            << QByteArray("Content-Disposition: form-data; name=\"n\"\r\n\r\n\r\n") << 200;
        // Here that line break is missing: the one that ends the headers would also have to
        // introduce the delimiter. A reader that searches on for the next delimiter would take the
        // following image part as the value of "n".
        QTest::newRow("blank line shares its CRLF with the next delimiter")
            << QByteArray("Content-Disposition: form-data; name=\"n\"\r\n\r\n") << 400;
    }
    void damagedMultipartBodiesAreRefused()
    {
        QFETCH(QByteArray, nPart);
        QFETCH(int, status);
        const QByteArray boundary = "velora-test-boundary";
        // Writes parts by hand, since MultipartFormBody could not produce the damaged one. It uses
        // the real boundary, unlike the helper of the same name at the top.
        const auto field = [&](const char *name, const QByteArray &value) {
            return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                   value + "\r\n";
        };
        // The part under test stands between sound ones. The image comes after it, so a reader
        // that ran past the damaged part would lose the image.
        const QByteArray body = field("model", "gpt-image-1") + field("prompt", "cat") + "--" + boundary +
                                "\r\n" + nPart + "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"a.png\"\r\n"
                                "Content-Type: image/png\r\n\r\n" +
                                solidPng(QSize(16, 16), Qt::red) + "\r\n--" + boundary + "--\r\n";
        QNetworkRequest request(QUrl(m_service->origin() + QStringLiteral("/v1/images/edits")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + boundary);
        request.setRawHeader("Authorization", "Bearer test-key");
        HttpClient http;
        const HttpResult result = awaitTask(http.post(request, body));
        QCOMPARE(result.status, status);
        if (status == 400) {
            const Json answer = Json::parse(result.body.toStdString());
            // The message speaks of the body as a whole. A complaint about a missing image would
            // mean that the parts had been read in spite of the damage.
            QCOMPARE(text(answer["error"]["message"]), QStringLiteral("Invalid multipart/form-data body."));
        }
    }

    void dallE3KeepsItsRevisedPrompt()
    {
        m_settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("dall-e-3"));
        m_service->setBehaviour({{"official", true}, {"mode", "official"}});
        OpenAIChatService service(m_settings);
        const ChatResponse response =
            awaitTask(service.sendMessage({}, kSquare, QStringLiteral("海边的灯塔")));
        // The first paragraph is the client's own summary, and the prompt the server reports
        // having used follows as a paragraph of its own.
        QCOMPARE(response.text,
                 QStringLiteral("已完成图片生成，共 1 张。\n\n修订后的提示词：A detailed picture of "
                                "海边的灯塔"));
        // Billed per image: the usage counts the image with its size and quality ("low" is "standard").
        QVERIFY(response.usage);
        // The usage is compared as text, so the order of its members counts. The size and quality
        // are those sent: "low" from kSquare appears as "standard".
        QCOMPARE(response.usage->json, QByteArray(R"({"images":1,"size":"1024x1024","quality":"standard"})"));
        QCOMPARE(response.usage->model, QStringLiteral("dall-e-3"));
    }

private:
    // Throws if the value is not a string, so a member of the wrong type ends the test instead of
    // comparing as empty text.
    static QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }
};

QTEST_GUILESS_MAIN(TestRequestProfiles)
#include "tst_request_profiles.moc"
