/*
 * Runs HttpClient against two local ImageServiceProcess instances, whose answers and faults are
 * switched through setBehaviour(). One image is made and downloaded at the start, and later
 * downloads are compared with its bytes. Streamed transfers go through fetch(), which turns
 * callbacks and exceptions into a Received that a test can compare; whole bodies are read straight
 * through get() and post(). The switched behaviour is state that the tests share, so init() clears
 * it before each test row.
 */
#include "AsyncTestSupport.h"
#include "HttpClient.h"
#include "ImageServiceProcess.h"

#include <QImage>
#include <QJsonObject>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Test tables carry their columns as metatypes, which is how an HttpLimits gets from addColumn to
// QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(HttpLimits)

namespace {

/// What a streamed GET delivered, in the order it was delivered.
struct Received
{
    // Neighbouring chunks are joined into one entry, since the number of pieces a body arrives in
    // depends on the network.
    QStringList events; // "head 200", "chunk", ...
    QByteArray body;
    // Taken from the finished task, not from onHead, so it stays empty when the transfer fails
    // even if a head was announced before.
    std::optional<HttpHead> head;
    QString failure;
};

// Waits for the transfer before returning, because the callbacks hold the local `received` by
// reference and must not run later. An exception ends up as text in `failure`, so a test can also
// compare what had arrived before it.
Received fetch(HttpClient &client, HttpStreamRequest request, bool throwOnHead = false,
               HttpAbort *abortOnHead = nullptr)
{
    Received received;
    request.onHead = [&](const HttpHead &head) {
        received.events << QStringLiteral("head %1").arg(head.status);
        if (throwOnHead)
            throw Failure(QStringLiteral("磁盘已满。"));
        if (abortOnHead)
            abortOnHead->abort();
    };
    request.onChunk = [&](QByteArrayView chunk) {
        if (received.events.isEmpty() || received.events.last() != QLatin1String("chunk"))
            received.events << QStringLiteral("chunk");
        received.body.append(chunk);
    };
    try {
        received.head = awaitTask(client.getStreamed(std::move(request)));
    } catch (...) {
        received.failure = failureText(std::current_exception());
    }
    return received;
}

} // namespace

// Qt Test runs the private slots as tests, apart from initTestCase() and init(). A slot ending in
// _data fills a table, and the slot of the same name without the ending runs once per row.
class TestHttpClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;
    // A second process gives a second origin, needed to see what a redirect across origins carries
    // along.
    std::unique_ptr<ImageServiceProcess> m_otherOrigin;
    QString m_imagePath; // an image the service holds, as "/files/…"
    QByteArray m_imageBytes;

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<ImageServiceProcess>();
        m_otherOrigin = std::make_unique<ImageServiceProcess>();
        HttpClient client;
        QNetworkRequest request(QUrl(m_service->origin() + "/v1/images/generations"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer k");
        const HttpResult answer = awaitTask(client.post(request, R"({"prompt":"p","size":"1024x1024"})"));
        QCOMPARE(answer.status, 200);
        // The answer names an absolute address; keeping just its path lets a test join it to an
        // origin itself.
        const QUrl url(QString::fromStdString(Json::parse(answer.body.toStdString())["data"][0]["url"]));
        m_imagePath = url.path();
        m_imageBytes = awaitTask(client.get(url)).body;
        QCOMPARE(QImage::fromData(m_imageBytes).size(), QSize(1024, 1024));
    }

    void init()
    {
        m_service->setBehaviour({});
        m_otherOrigin->setBehaviour({});
    }

    void streamedGetDeliversHeadThenChunks()
    {
        HttpClient client;
        const Received received = fetch(client, {.url = QUrl(m_service->origin() + m_imagePath)});
        QCOMPARE(received.failure, QString());
        QCOMPARE(received.events, QStringList({"head 200", "chunk"}));
        QCOMPARE(received.body, m_imageBytes);
        // Reading through the optional relies on the failure compared above being empty: QCOMPARE
        // leaves the function on a mismatch.
        QCOMPARE(received.head->contentLength, m_imageBytes.size());
        QCOMPARE(received.head->reasonPhrase, QStringLiteral("OK"));
        QCOMPARE(received.head->header("content-type"), QByteArray("image/png"));

        // A status is an answer, not a failure: the caller decides what a 404 means.
        const Received missing = fetch(client, {.url = QUrl(m_service->origin() + "/files/none.png")});
        QCOMPARE(missing.failure, QString());
        QCOMPARE(missing.head->status, 404);
        QCOMPARE(missing.body, QByteArray("no such image"));
    }

    void streamedGetFailures_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("path"); // empty: the image
        QTest::addColumn<HttpLimits>("limits");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("events");
        const QJsonObject onFiles{{"faultOnFiles", true}};
        // Takes its first object by value, so `onFiles` is unchanged for the next row. A key in
        // `more` replaces an equal one.
        auto with = [](QJsonObject object, const QJsonObject &more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                object.insert(it.key(), it.value());
            return object;
        };
        // The head and some bytes are delivered before the break is noticed, so a caller of the
        // streamed form must cope with a partial body followed by a failure.
        QTest::newRow("body cut short")
            << with(onFiles, {{"fault", "cut"}, {"cutAfter", 40}}) << QString() << HttpLimits{}
            << "Exception: 网络连接在回复传完前断开。" << QStringList{"head 200", "chunk"};
        QTest::newRow("closed before answering")
            << with(onFiles, {{"fault", "close"}}) << QString() << HttpLimits{}
            << "Exception: 网络连接在服务器回复前断开。" << QStringList{};
        QTest::newRow("stall between chunks")
            << with(onFiles, {{"fault", "stall"}}) << QString() << HttpLimits{.inactivity = 300ms}
            << "Exception: 网络请求超时（300 毫秒无数据）" << QStringList{"head 200"};
        QTest::newRow("stall under an overall limit")
            << with(onFiles, {{"fault", "stall"}}) << QString() << HttpLimits{.overall = 400ms}
            << "Exception: 网络请求超时（400 毫秒内未完成）" << QStringList{"head 200"};
        // The answer is held back for 5000 ms while the head is due within 2 s, so the failure
        // comes without any event.
        QTest::newRow("headers late")
            << QJsonObject{{"delayMs", 5000}} << "/v1/slow" << HttpLimits{.headers = 2s}
            << "Exception: 网络请求超时（2 秒内服务器未响应）" << QStringList{};
        // The empty event list shows that redirect answers are followed inside the client and are
        // not passed to onHead.
        QTest::newRow("redirect loop") << with(onFiles, {{"fault", "redirect"}}) << QString() << HttpLimits{}
                                       << "Exception: 重定向次数过多（超过 5 次）。" << QStringList{};
    }
    void streamedGetFailures()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QString, path);
        QFETCH(HttpLimits, limits);
        // The service redirects to itself, so each hop meets the same fault again and the client's
        // own limit has to end the loop.
        if (behaviour.value("fault") == "redirect")
            behaviour.insert("redirectTo", m_service->origin());
        m_service->setBehaviour(behaviour);
        HttpClient client;
        const Received received =
            fetch(client, {.url = QUrl(m_service->origin() + (path.isEmpty() ? m_imagePath : path)),
                           .limits = limits});
        QTEST(received.failure, "failure");
        QTEST(received.events, "events");
    }

    void authorizationStaysWithItsOrigin()
    {
        HttpClient client;
        const QList<std::pair<QByteArray, QByteArray>> auth{{"Authorization", "Bearer secret"}};
        // To the same origin the header goes along (the other service records whether it came).
        fetch(client, {.url = QUrl(m_otherOrigin->origin() + "/files/x.png"), .headers = auth});
        QVERIFY(m_otherOrigin->lastRequest()["fileHadAuthorization"].get<bool>());

        m_service->setBehaviour({{"faultOnFiles", true},
                                 {"fault", "redirect"},
                                 {"redirectTo", m_otherOrigin->origin()},
                                 {"setCookie", "session=1"}});
        const Received redirected =
            fetch(client, {.url = QUrl(m_service->origin() + "/files/x.png"), .headers = auth});
        // This 404 is the other service's answer, which shows that the redirect was followed to
        // its end.
        QCOMPARE(redirected.head->status, 404);
        QCOMPARE(redirected.head->url.toString(), m_otherOrigin->origin() + "/files/x.png");
        // The direct request above left true in the record, so false here means that the
        // redirected request arrived without the header.
        QVERIFY(!m_otherOrigin->lastRequest()["fileHadAuthorization"].get<bool>());
    }

    void callerStopsTheTransfer()
    {
        HttpClient client;
        const QUrl url(m_service->origin() + m_imagePath);
        const Received refused = fetch(client, {.url = url}, true);
        QCOMPARE(refused.failure, QStringLiteral("Exception: 磁盘已满。"));
        QCOMPARE(refused.body, QByteArray());

        HttpAbort abort;
        // The same object goes to the request and to the callback, so abort() is called from
        // inside onHead, before any of the body is delivered.
        const Received aborted = fetch(client, {.url = url, .abort = &abort}, false, &abort);
        QCOMPARE(aborted.failure, QStringLiteral("Exception: 请求已取消。"));
        QCOMPARE(aborted.body, QByteArray());

        // Aborting while the server stalls, before any limit.
        m_service->setBehaviour({{"faultOnFiles", true}, {"fault", "stall"}});
        HttpAbort later;
        // A zero timer fires once the event loop runs, which is while fetch() waits. The abort
        // thus comes from outside the client's callbacks.
        QTimer::singleShot(0, &later, &HttpAbort::abort);
        QCOMPARE(fetch(client, {.url = url, .abort = &later}).failure,
                 QStringLiteral("Exception: 请求已取消。"));
    }

    /// Bodies read whole end at their limit, announced or not, compressed or not; the service's image is
    /// whole again once the behaviour is reset.
    void wholeBodiesEndAtTheirLimit_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<bool>("image"); // an image by address, else an answer of the API
        QTest::addColumn<QString>("failure");
        const QString image = QStringLiteral("Exception: 图片超过 64 MB，已停止下载。");
        const QString answer = QStringLiteral("Exception: 接口的回复超过 128 MB，已停止接收。");
        const QString bomb =
            QStringLiteral("Exception: 服务器回复的压缩内容展开后过大或已损坏，已停止接收。");
        // The LL suffix keeps the shift in 64 bits: 2 GiB is 2147483648, one more than a 32-bit
        // int can hold.
        const qint64 twoGiB = 2LL << 30;
        QTest::newRow("image announcing 2 GiB")
            << QJsonObject{{"faultOnFiles", true}, {"oversize", twoGiB}} << true << image;
        QTest::newRow("image of 2 GiB without a length")
            << QJsonObject{{"faultOnFiles", true}, {"oversize", twoGiB}, {"oversizeWithoutLength", true}}
            << true << image;
        // The padding is 256 MiB, four times the 64 MB an image may have; the answer's row below
        // uses 512 MiB, four times its 128 MB. The limit therefore has to hold for the expanded
        // size.
        QTest::newRow("gzip bomb image")
            << QJsonObject{{"faultOnFiles", true}, {"gzip", true}, {"gzipPadding", 256LL << 20}} << true
            << bomb;
        QTest::newRow("answer announcing 2 GiB") << QJsonObject{{"oversize", twoGiB}} << false << answer;
        QTest::newRow("answer of 2 GiB without a length")
            << QJsonObject{{"oversize", twoGiB}, {"oversizeWithoutLength", true}} << false << answer;
        QTest::newRow("gzip bomb answer")
            << QJsonObject{{"gzip", true}, {"gzipPadding", 512LL << 20}} << false << bomb;
    }
    void wholeBodiesEndAtTheirLimit()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(bool, image);
        m_service->setBehaviour(behaviour);
        HttpClient client;
        QString failure;
        try {
            if (image) {
                awaitTask(client.get(QUrl(m_service->origin() + m_imagePath)), 60000);
            } else {
                QNetworkRequest request(QUrl(m_service->origin() + "/v1/images/generations"));
                request.setRawHeader("Authorization", "Bearer k");
                awaitTask(client.post(request, R"({"prompt":"p"})"), 60000);
            }
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        QTEST(failure, "failure");
        m_service->setBehaviour({});
        // The same client fetches again, which shows that a stopped transfer leaves it able to
        // read the next body completely.
        QCOMPARE(awaitTask(client.get(QUrl(m_service->origin() + m_imagePath))).body, m_imageBytes);
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
