#include "AsyncTestSupport.h"
#include "Failure.h"
#include "ImageApiEndpoints.h"
#include "ImageFiles.h"
#include "ImageFixtures.h"
#include "ImageLimits.h"
#include "RelayAnswer.h"
#include "ResponseReader.h"
#include "Settings.h"

#include <QRegularExpression>

using namespace ResponseReader;

namespace {

const ImageGenerationOptions kOptions(QStringLiteral("1024x1536"), QStringLiteral("high"));

QByteArray pngBytes()
{
    return solidPng(QSize(4, 4), Qt::red);
}

QByteArray jpegBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

ChatResponse parseBody(const QByteArray &body, bool hasReferences = false)
{
    const Json decoded = decodeJsonFromResponse(body);
    const auto content = extractResponseContent(decoded);
    if (!content)
        throw Failure(QStringLiteral("无法解析 PackyAPI 响应。"));
    return parseResponseContent(*content, hasReferences, kOptions);
}

QStringList urlsOf(const ChatResponse &response)
{
    QStringList urls;
    for (const auto &image : response.images)
        urls << image.imageUrl().value_or(QStringLiteral("<bytes>"));
    return urls;
}

} // namespace

class TestResponseReader : public QObject
{
    Q_OBJECT

private slots:
    void chatCompletionsUrl_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare origin") << "https://api.example.com"
                                     << "https://api.example.com/v1/chat/completions";
        QTest::newRow("origin /v1") << "https://api.example.com/v1"
                                    << "https://api.example.com/v1/chat/completions";
        QTest::newRow("origin /v1/") << "https://api.example.com/v1/"
                                     << "https://api.example.com/v1/chat/completions";
        QTest::newRow("full with two slashes") << "https://api.example.com/v1/chat/completions//"
                                               << "https://api.example.com/v1/chat/completions";
        QTest::newRow("capital V") << "https://api.example.com/V1/"
                                   << "https://api.example.com/V1/v1/chat/completions";
        QTest::newRow("path prefix") << "https://gw.example.com/openai"
                                     << "https://gw.example.com/openai/v1/chat/completions";
    }
    void chatCompletionsUrl()
    {
        QFETCH(QString, configured);
        QTEST(ImageApiEndpoints::completeChatCompletionsUrl(configured), "expected");
    }

    void endpointsFromConfiguration()
    {
        FixedSettings settings{{"OPENAI_BASE_URL", "  https://api.example.com/v1/  "},
                               {"OPENAI_IMAGE_MODEL", "  custom-model "},
                               {"RELAY_API_BASE_URL", " https://relay.example.com/v1// "}};
        QCOMPARE(ImageApiEndpoints::imageApiBaseUrl(settings), QStringLiteral("https://api.example.com/v1"));
        QCOMPARE(ImageApiEndpoints::model(settings), QStringLiteral("custom-model"));
        QCOMPARE(ImageApiEndpoints::workerBaseUrl(settings), QStringLiteral("https://relay.example.com/v1"));
        // Read at every call: a changed value is seen at once.
        settings.remove("OPENAI_BASE_URL");
        settings.remove("OPENAI_IMAGE_MODEL");
        settings.set("RELAY_API_BASE_URL", "   ");
        QVERIFY(ImageApiEndpoints::apiUrl(settings).endsWith("/v1/chat/completions"));
        QCOMPARE(ImageApiEndpoints::model(settings), QStringLiteral("gpt-image-2"));
        QVERIFY(!ImageApiEndpoints::workerBaseUrl(settings));
    }

    void composePrompt_data()
    {
        QTest::addColumn<bool>("hasReferences");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << false << "  海边日落 "
                               << "海边日落\n\n生成要求：尺寸 1024x1536；质量 high。";
        QTest::newRow("blank with references")
            << true << "   "
            << "请基于输入图片生成新的画面。\n\n生成要求：尺寸 1024x1536；质量 high。";
        QTest::newRow("blank without references")
            << false << ""
            << "请生成一张图片。\n\n生成要求：尺寸 1024x1536；质量 high。";
        QTest::newRow("percent signs stay") << false << "100% %1 %2"
                                            << "100% %1 %2\n\n生成要求：尺寸 1024x1536；质量 high。";
    }
    void composePrompt()
    {
        QFETCH(bool, hasReferences);
        QFETCH(QString, prompt);
        QTEST(ImageApiEndpoints::composePrompt(hasReferences, kOptions, prompt), "expected");
    }

    void fileNamesAndTypes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName"); // "<generated>" for packy_{size}_{ms}.png
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("png") << "https://cdn.example.com/a/b/result.png?sig=1"
                             << "result.png"
                             << "image/png";
        QTest::newRow("percent-encoded") << "https://cdn.example.com/%E5%9B%BE%201.jpg"
                                         << "图 1.jpg"
                                         << "image/jpeg";
        QTest::newRow("trailing slash") << "https://cdn.example.com/images/"
                                        << "<generated>"
                                        << "image/png";
        QTest::newRow("no path") << "https://cdn.example.com"
                                 << "<generated>"
                                 << "image/png";
        QTest::newRow("gif host") << "https://img.gif.example.com/x.png"
                                  << "x.png"
                                  << "image/gif";
        QTest::newRow("jpeg in query") << "https://x.com/file?f=a.JPEG"
                                       << "file"
                                       << "image/jpeg";
        QTest::newRow("webp") << "https://x.com/a.webp"
                              << "a.webp"
                              << "image/webp";
    }
    void fileNamesAndTypes()
    {
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        const QString name = resolveFileNameFromUrl(url, kOptions);
        if (fileName == QLatin1String("<generated>"))
            QVERIFY2(QRegularExpression("^packy_1024x1536_\\d{13}\\.png$").match(name).hasMatch(),
                     qPrintable(name));
        else
            QCOMPARE(name, fileName);
        QTEST(resolveMimeTypeFromUrl(url), "mimeType");
    }

    void namesFromBytes()
    {
        QVERIFY(resolveFileNameFromBytes(kOptions, "IMAGE/JPEG").endsWith(".jpg"));
        QVERIFY(resolveFileNameFromBytes(kOptions, "image/webp").endsWith(".webp"));
        QVERIFY(resolveFileNameFromBytes(kOptions, "image/gif").endsWith(".png"));
    }

    void regexes()
    {
        const QString text = QStringLiteral("看 ![a](https://x.com/1.png) 和 https://y.com/2.JPG?x=1) 以及 "
                                            "http://z.com/3.webp");
        QCOMPARE(extractImageUrls(text), QStringList({"https://x.com/1.png", "https://x.com/1.png",
                                                      "https://y.com/2.JPG?x=1", "http://z.com/3.webp"}));
        QCOMPARE(stripImageMarkdown(QStringLiteral("  hi ![x](https://a.com/b.png)  ")),
                 QStringLiteral("hi"));
    }

    void answerShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hasReferences");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("two urls")
            << QByteArray("{\"data\":[{\"url\":\"https://c.com/a.png\"},{\"url\":\"https://c.com/b.png\"}]}")
            << false << "已完成图片生成，共 2 张。"
            << QStringList{"https://c.com/a.png", "https://c.com/b.png"};
        QTest::newRow("two urls with references")
            << QByteArray("{\"data\":[{\"url\":\"https://c.com/a.png\"},{\"url\":\"https://c.com/b.png\"}]}")
            << true << "已完成参考图生成，共 2 张。"
            << QStringList{"https://c.com/a.png", "https://c.com/b.png"};
        QTest::newRow("markdown chat")
            << QByteArray(
                   "{\"choices\":[{\"message\":{\"content\":\"A sunset. ![img](https://c.com/s.png)\"}}]}")
            << false << "A sunset." << QStringList{"https://c.com/s.png"};
        QTest::newRow("markdown and bare same url")
            << QByteArray("{\"choices\":[{\"message\":{\"content\":\"![i](https://c.com/s.png) "
                          "https://c.com/s.png\"}}]}")
            << false << "https://c.com/s.png" << QStringList{"https://c.com/s.png"};
        QTest::newRow("typed parts")
            << QByteArray(
                   "{\"choices\":[{\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"one\"},{\"type\":"
                   "\"output_text\",\"text\":\"two\"},"
                   "{\"type\":\"image_url\",\"image_url\":{\"url\":\"https://c.com/"
                   "p.png\"}},{\"type\":\"output_image\",\"image_url\":\"https://c.com/q.png\"},7]}}]}")
            << false << "one\n\ntwo" << QStringList{"https://c.com/p.png", "https://c.com/q.png"};
        QTest::newRow("bare array wrapped in data")
            << QByteArray("[{\"url\":\"https://c.com/z.png\"}]") << false << "已完成图片生成，共 1 张。"
            << QStringList{"https://c.com/z.png"};
        QTest::newRow("alternative url members")
            << QByteArray("{\"data\":[{\"image_url\":\" \"},{\"outputUrl\":\"https://c.com/o.png\"}]}")
            << false << "已完成图片生成，共 1 张。" << QStringList{"https://c.com/o.png"};
        QTest::newRow("text only") << QByteArray("{\"data\":\"Just words\"}") << false << "Just words"
                                   << QStringList{};
        QTest::newRow("number content") << QByteArray("{\"data\":42}") << false << "42" << QStringList{};
    }
    void answerShapes()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, hasReferences);
        const ChatResponse response = parseBody(body, hasReferences);
        QTEST(response.text, "text");
        QTEST(urlsOf(response), "urls");
    }

    void base64Images()
    {
        const QByteArray png = pngBytes().toBase64();
        const ChatResponse response =
            parseBody(R"({"data":[{"b64_json":")" + png + R"("},{"b64_json":")" + png + R"("}]})");
        QCOMPARE(response.images.size(), 2); // Base64 images are not de-duplicated
        QCOMPARE(response.images[0].imageBytes(), pngBytes());
        QCOMPARE(response.images[0].mimeType(), QStringLiteral("image/png"));
        QVERIFY(QRegularExpression("^packy_1024x1536_\\d+\\.png$")
                    .match(response.images[0].fileName())
                    .hasMatch());
        QVERIFY(!response.images[0].hasUrl());
    }

    void answerReports_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("usageJson"); // empty: no usage
        QTest::addColumn<QString>("model");
        QTest::addColumn<QList<qint64>>("tokens"); // input, output, text input, image input, image output
        QTest::addColumn<QString>("namePrefix");
        QTest::addColumn<QString>("mimeType");
        const QByteArray official =
            R"("usage":{"total_tokens":4210,"input_tokens":50,"output_tokens":4160,)"
            R"("input_tokens_details":{"text_tokens":10,"image_tokens":40,"cached_tokens":0}})";
        QTest::newRow("official answer")
            << R"("background":"opaque","output_format":"jpeg","quality":"high","size":"1536x1024",)" +
                   official
            << official.mid(8) << "gpt-image-1" << QList<qint64>{50, 4160, 10, 40, 4160} << "packy_1536x1024_"
            << "image/jpeg";
        QTest::newRow("model named by the answer")
            << R"("model":"gpt-image-1-mini",)" + official << official.mid(8) << "gpt-image-1-mini"
            << QList<qint64>{50, 4160, 10, 40, 4160} << "packy_auto_"
            << "image/png";
        QTest::newRow("no split: all input is text")
            << QByteArray(R"("usage":{"input_tokens":12,"output_tokens":272})")
            << QByteArray(R"({"input_tokens":12,"output_tokens":272})") << "gpt-image-1"
            << QList<qint64>{12, 272, 12, 0, 272} << "packy_auto_"
            << "image/png";
        QTest::newRow("output split with text")
            << QByteArray(R"("usage":{"input_tokens":5,"output_tokens":300,)"
                          R"("output_tokens_details":{"text_tokens":28,"image_tokens":272}})")
            << QByteArray(R"({"input_tokens":5,"output_tokens":300,)"
                          R"("output_tokens_details":{"text_tokens":28,"image_tokens":272}})")
            << "gpt-image-1" << QList<qint64>{5, 300, 5, 0, 272} << "packy_auto_"
            << "image/png";
        const auto malformed = [](const char *name, const QByteArray &usage) {
            QTest::newRow(name) << R"("size":"1024x1024","usage":)" + usage << QByteArray() << ""
                                << QList<qint64>{} << "packy_1024x1024_"
                                << "image/png";
        };
        malformed("split above its total",
                  R"({"input_tokens":5,"output_tokens":1,"input_tokens_details":{"image_tokens":6}})");
        malformed("count as text", R"({"input_tokens":"50","output_tokens":1})");
        malformed("fractional count", R"({"input_tokens":50.5,"output_tokens":1})");
        malformed("negative count", R"({"input_tokens":-3,"output_tokens":1})");
        malformed("no output count", R"({"input_tokens":3})");
        malformed("details not an object",
                  R"({"input_tokens":3,"output_tokens":1,"input_tokens_details":7})");
        malformed("an array", R"([1,2])");
        malformed("larger than a usage",
                  R"({"input_tokens":3,"output_tokens":1,"note":")" + QByteArray(5000, 'x') + R"("})");
        malformed("absurd count", R"({"input_tokens":10000000000000,"output_tokens":1})");
        QTest::newRow("unknown words stay auto")
            << QByteArray(R"("size":"1792x1024","quality":"hd","output_format":"gif")") << QByteArray() << ""
            << QList<qint64>{} << "packy_auto_"
            << "image/png";
        QTest::newRow("hostile size") << QByteArray(R"("size":"../../x","quality":"high")") << QByteArray()
                                      << "" << QList<qint64>{} << "packy_auto_"
                                      << "image/png";
    }
    void answerReports()
    {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, usageJson);
        QFETCH(QList<qint64>, tokens);
        const QByteArray png = pngBytes().toBase64();
        const Json body =
            decodeJsonFromResponse(R"({"created":1,"data":[{"b64_json":")" + png + R"("}],)" + report + "}");
        const ChatResponse response =
            parseAnswer(body, body["data"], false, ImageGenerationOptions(), QStringLiteral("gpt-image-1"));

        QCOMPARE(response.images.size(), 1); // a report never costs the image
        QVERIFY2(response.images[0].fileName().startsWith(QLatin1String("packy_")), "named as generated");
        QTEST(response.images[0].fileName().section(u'_', 0, 1) + u'_', "namePrefix");
        QTEST(response.images[0].mimeType(), "mimeType");
        QCOMPARE(response.usage.has_value(), !usageJson.isEmpty());
        if (!response.usage)
            return;
        QCOMPARE(response.usage->json, usageJson);
        QTEST(response.usage->model, "model");
        QCOMPARE((QList<qint64>{response.usage->inputTokens, response.usage->outputTokens,
                                response.usage->textInputTokens(), response.usage->imageInputTokens(),
                                response.usage->imageOutputTokens()}),
                 tokens);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("white space content")
            << QByteArray("{\"data\":\"   \"}") << "接口已返回成功，但没有解析到图片结果。";
        QTest::newRow("empty entries")
            << QByteArray("{\"data\":[{}]}") << "接口已返回成功，但没有解析到图片结果。";
        QTest::newRow("empty body") << QByteArray("") << "无法解析 PackyAPI 响应。";
        QTest::newRow("no content") << QByteArray("{\"choices\":[]}") << "无法解析 PackyAPI 响应。";
        QTest::newRow("bad base64") << QByteArray("{\"data\":[{\"b64_json\":\"***\"}]}")
                                    << "接口返回的 Base64 图片数据无效。";
        const QString unreadable = QStringLiteral("接口返回的图片无法读取（不是图片数据，或地址不受支持）。");
        QTest::newRow("base64 of text") << QByteArray(R"({"data":[{"b64_json":"aGVsbG8="}]})") << unreadable;
        // A refused address is named, without the secrets an address can carry.
        const auto refused = [&](const QString &addresses) {
            return unreadable + QStringLiteral("不受支持的地址：%1。").arg(addresses);
        };
        QTest::newRow("local file") << QByteArray("{\"data\":[{\"url\":\"file:///etc/passwd\"}]}")
                                    << refused("file:///etc/passwd");
        QTest::newRow("local path") << QByteArray(R"({"data":[{"url":"/home/me/private.png"}]})")
                                    << refused("/home/me/private.png");
        QTest::newRow("script address")
            << QByteArray(
                   "{\"data\":[{\"type\":\"image_url\",\"image_url\":{\"url\":\"javascript:void 0\"}}]}")
            << refused("javascript:void 0");
        QTest::newRow("resource address")
            << QByteArray(R"({"data":[{"url":"qrc:/icon.png"}]})") << refused("qrc:/icon.png");
        QTest::newRow("ftp address with a password and a token")
            << QByteArray("{\"data\":[{\"url\":\"ftp://me:s3cret@files.example.com/a.png?token=abc#x\"}]}")
            << refused("ftp://files.example.com/a.png");
        QTest::newRow("an address that does not parse is not repeated")
            << QByteArray("{\"data\":[{\"url\":\"ftp://[me:s3cret/a.png\"}]}")
            << refused("（无法解析的地址）");
        QTest::newRow("many addresses: the first three named")
            << QByteArray("{\"data\":[{\"url\":\"file:///a.png\"},{\"url\":\"file:///b.png\"},"
                          "{\"url\":\"file:///c.png\"},{\"url\":\"file:///d.png\"}]}")
            << refused("file:///a.png、file:///b.png、file:///c.png 等 4 个");
        QTest::newRow("data URL of text")
            << QByteArray(R"({"data":[{"url":"data:text/plain;base64,aGVsbG8="}]})") << unreadable;
        QTest::newRow("data URL, image type, text bytes")
            << QByteArray(R"({"data":[{"url":"data:image/png;base64,aGVsbG8="}]})") << unreadable;
        QTest::newRow("data URL not base64")
            << QByteArray(R"({"data":[{"url":"data:image/svg+xml,<svg/>"}]})") << unreadable;
    }
    void unreadableImagesAreNamedInTheText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("mimeTypes"); // of the images kept, all with bytes
        const QByteArray png = pngBytes().toBase64();
        const QString note = QStringLiteral("有 1 张图片无法读取（不是图片数据，或地址不受支持），已略过。");
        QTest::newRow("one image of two")
            << "{\"data\":[{\"b64_json\":\"" + png + "\"},{\"b64_json\":\"aGVsbG8=\"}]}"
            << QStringLiteral("已完成图片生成，共 1 张。\n\n") + note << QStringList{"image/png"};
        QTest::newRow("text and a local file")
            << QByteArray("{\"data\":[{\"text\":\"画好了\",\"url\":\"file:///home/me/private.png\"}]}")
            << QStringLiteral("画好了\n\n") + note +
                   QStringLiteral("不受支持的地址：file:///home/me/private.png。")
            << QStringList{};
        QTest::newRow("data URL, PNG")
            << "{\"data\":[{\"url\":\"data:image/png;base64," + png + "\"}]}"
            << QStringLiteral("已完成图片生成，共 1 张。") << QStringList{"image/png"};
        QTest::newRow("data URL, JPEG, in a typed part")
            << "{\"data\":[{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:Image/JPEG;base64," +
                   jpegBytes().toBase64() + "\"}}]}"
            << QStringLiteral("已完成图片生成，共 1 张。") << QStringList{"image/jpeg"};

        // Images past the cap of one answer are named by their places and not read.
        const auto images = [&](int count) {
            QByteArrayList entries(count, "{\"b64_json\":\"" + png + "\"}");
            return "{\"data\":[" + entries.join(',') + "]}";
        };
        QTest::newRow("as many as the cap")
            << images(kMaxImagesPerAnswer) << QStringLiteral("已完成图片生成，共 10 张。")
            << QStringList(kMaxImagesPerAnswer, "image/png");
        QTest::newRow("one past the cap") << images(kMaxImagesPerAnswer + 1)
                                          << QStringLiteral("已完成图片生成，共 10 张。\n\n另有 1 张图片（第 "
                                                            "11 张）超出每次回答最多 10 张的上限，未保留。")
                                          << QStringList(kMaxImagesPerAnswer, "image/png");
        QTest::newRow("two hundred, one unreadable among the kept")
            << "{\"data\":[{\"b64_json\":\"aGVsbG8=\"}," + images(200).mid(9)
            << QStringLiteral("已完成图片生成，共 10 张。\n\n") + note +
                   QStringLiteral("\n\n另有 190 张图片（第 12–201 张）超出每次回答最多 10 张的上限，未保留。")
            << QStringList(kMaxImagesPerAnswer, "image/png");
    }
    void unreadableImagesAreNamedInTheText()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, mimeTypes);
        const ChatResponse response = parseBody(body);
        QTEST(response.text, "text");
        QStringList kept;
        for (const GeneratedImageAsset &image : response.images) {
            QVERIFY2(!image.hasUrl(), "a data URL is kept as bytes, not as an address");
            QVERIFY(!QImage::fromData(*image.imageBytes()).isNull());
            const QString extension = ImageFiles::extensionForMimeType(image.mimeType());
            QVERIFY2(QRegularExpression("^packy_1024x1536_\\d+\\." + extension + "$")
                         .match(image.fileName())
                         .hasMatch(),
                     qPrintable(image.fileName()));
            kept << image.mimeType();
        }
        QCOMPARE(kept, mimeTypes);
    }

    void failures()
    {
        QFETCH(QByteArray, body);
        QTEST(VELORA_THROWN_TEXT(parseBody(body)), "message");
    }

    /// The JSON reader's own text names its internals and quotes the answer: the user reads the app's words.
    void invalidJsonIsNamedInTheAppsWords_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page") << QByteArray("<html>502</html>");
        QTest::newRow("cut short") << QByteArray("{\"data\":[{\"url\":\"http://a/b.png\"}");
        QTest::newRow("bare word") << QByteArray("Unauthorized");
        QTest::newRow("number then garbage") << QByteArray(R"({"created":1e99999 x})");
    }
    void invalidJsonIsNamedInTheAppsWords()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(VELORA_THROWN_TEXT(decodeJsonFromResponse(body)),
                 QStringLiteral("接口返回的内容不是有效的 JSON，无法解析。"));
    }

    /// A member the app does not read never fails a good answer, however odd its value.
    void unusableNumbersAreReadAsNull()
    {
        const QByteArray png = pngBytes().toBase64();
        const ChatResponse response = parseBody(R"({"created":1e99999,"data":[{"b64_json":")" + png +
                                                R"(","n":-1e400,"s":"1e99999"}],"t":123456789e-99999})");
        QCOMPARE(response.images.size(), 1);
        QCOMPARE(*response.images.front().imageBytes(), pngBytes());
        const Json body = decodeJsonFromResponse(R"({"a":1e99999,"b":"1e99999","c":[2.5,-1E+400]})");
        QCOMPARE(QString::fromStdString(body.dump()),
                 QStringLiteral(R"({"a":null,"b":"1e99999","c":[2.5,null]})"));
        // Malformed UTF-8 inside a string is replaced, not refused.
        QCOMPARE(textForm(decodeJsonFromResponse(QByteArray("{\"data\":\"a\xff\"}"))["data"]),
                 QStringLiteral("a\uFFFD"));
    }

    /// Images beyond the limits are refused before they are decoded or turned into text, and named.
    void imagesBeyondTheLimitsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("message"); // the failure, or the end of the answer's text
        const QByteArray bomb = pngAnnouncing(QSize(50000, 50000)).toBase64();
        const QByteArray good = pngBytes().toBase64();
        const QString refused = QStringLiteral("接口返回的图片过大（单张最多 64 MB、6400 万像素），已拒绝。");
        const QString skipped = QStringLiteral("有 1 张图片过大（单张最多 64 MB、6400 万像素），已略过。");
        QTest::newRow("50000×50000 PNG") << "{\"data\":[{\"b64_json\":\"" + bomb + "\"}]}" << 0 << refused;
        QTest::newRow("beside a good one")
            << "{\"data\":[{\"b64_json\":\"" + good + "\"},{\"b64_json\":\"" + bomb + "\"}]}" << 1 << skipped;
        QTest::newRow("as a data: address")
            << "{\"data\":[{\"url\":\"data:image/png;base64," + bomb + "\"}]}" << 0 << refused;
        const QByteArray beyondBytes((ImageLimits::kMaxBytes / 3 + 1) * 4, 'A');
        QTest::newRow("Base64 of more than 64 MB")
            << "{\"data\":[{\"b64_json\":\"" + beyondBytes + "\"}]}" << 0 << refused;
        QTest::newRow("data: address of more than 64 MB")
            << "{\"data\":[{\"b64_json\":\"" + good +
                   "\"},{\"type\":\"image_url\",\"image_url\":{\"url\":"
                   "\"data:image/png;base64," +
                   beyondBytes + beyondBytes.left(2048) + "\"}}]}"
            << 1 << skipped;
    }
    void imagesBeyondTheLimitsAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kept);
        QFETCH(QString, message);
        if (kept == 0) {
            QCOMPARE(VELORA_THROWN_TEXT(parseBody(body)), message);
            return;
        }
        const ChatResponse response = parseBody(body);
        QCOMPARE(response.images.size(), kept);
        QVERIFY2(response.text.endsWith(message), qPrintable(response.text));
    }

    /// Long strings are read apart from the rest of the text; the document is the one the JSON library reads,
    /// and what it refuses stays refused.
    void longStringsReadAsTheLibraryReadsThem_data()
    {
        QTest::addColumn<QByteArray>("text");
        const QByteArray base64 = QByteArray(6000, 'A') + "+/09==";
        QTest::newRow("Base64 image") << "{\"data\":[{\"b64_json\":\"" + base64 + "\"}],\"created\":1}";
        QTest::newRow("long key") << "{\"" + base64 + "\":[\"" + base64 + "\",1]}";
        QTest::newRow("after escaped quotes")
            << "[\"a\\\"b\",\"\\\\\",\"" + base64 + "\",\"\\\"\"," + "\"" + base64 + "\"]";
        QTest::newRow("escaped quote inside") << "[\"" + base64 + "\\\"" + base64 + "\"]";
        QTest::newRow("ends in a backslash") << "[\"" + base64 + "\\\\\"]";
        QTest::newRow("not ASCII") << "[\"" + QString(3000, QChar(0x56fe)).toUtf8() + "\"]";
        QTest::newRow("two long strings in a row") << "[\"" + base64 + "\",\"" + base64 + "x\"]";
        QTest::newRow("refused: no comma after") << "[\"" + base64 + "\" 1]";
        QTest::newRow("refused: tab inside") << "[\"" + base64 + "\t" + base64 + "\"]";
        QTest::newRow("refused: never closed") << "[\"" + base64;
        QTest::newRow("refused: string as a key's value, no colon") << "{\"" + base64 + "\" \"x\"}";
    }
    void longStringsReadAsTheLibraryReadsThem()
    {
        QFETCH(QByteArray, text);
        const Json expected = Json::parse(text.begin(), text.end(), nullptr, false);
        if (expected.is_discarded()) {
            QCOMPARE(VELORA_THROWN_TEXT(decodeJsonFromResponse(text)),
                     QStringLiteral("接口返回的内容不是有效的 JSON，无法解析。"));
            return;
        }
        const Json read = decodeJsonFromResponse(text);
        QVERIFY(read == (expected.is_object() ? expected : Json{{"data", expected}}));
    }

    void errorMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("error object")
            << QByteArray("{\"error\":{\"message\":\"bad key\"}}") << "图片生成请求失败：bad key";
        QTest::newRow("error text") << QByteArray("{\"error\":\"quota\"}") << "quota";
        QTest::newRow("top-level message")
            << QByteArray("{\"message\":\"busy\"}") << "图片生成请求失败：busy";
        QTest::newRow("numeric message")
            << QByteArray("{\"error\":{\"message\":404}}") << "图片生成请求失败：404";
        QTest::newRow("empty body") << QByteArray("") << "图片生成请求失败：HTTP 500 Internal Server Error";
    }
    void errorMessages()
    {
        QFETCH(QByteArray, body);
        QTEST(extractErrorMessage(500, QStringLiteral("Internal Server Error"), decodeJsonFromResponse(body)),
              "message");
    }

    void legacyQueue_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::newRow("queued task") << QByteArray("{\"taskId\":\"t\",\"status\":\"queued\"}") << true;
        QTest::newRow("completed task")
            << QByteArray("{\"taskId\":\"t\",\"taskStatus\":\"completed\",\"data\":[]}") << false;
        QTest::newRow("task without status") << QByteArray("{\"clientRequestId\":\"c\"}") << false;
        QTest::newRow("status without marker") << QByteArray("{\"status\":\"running\"}") << false;
        QTest::newRow("status in capitals")
            << QByteArray("{\"taskId\":\"t\",\"taskStatus\":\" COMPLETED \"}") << false;
        QTest::newRow("queued content only")
            << QByteArray("{\"content\":{\"taskStatus\":\"pending\"}}") << true;
    }
    void legacyQueue()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        const Json decoded = decodeJsonFromResponse(body);
        const QString thrown = VELORA_THROWN_TEXT(([&] {
            RelayAnswer::throwIfLegacyQueuedWorkerResponse(decoded);
            RelayAnswer::throwIfLegacyQueuedWorkerContent(RelayAnswer::relayContent(decoded));
            return 0;
        }()));
        QCOMPARE(thrown.startsWith(QStringLiteral("当前线上 Worker 仍是旧版任务队列逻辑")), refused);
    }
};

QTEST_GUILESS_MAIN(TestResponseReader)
#include "tst_response_reader.moc"
