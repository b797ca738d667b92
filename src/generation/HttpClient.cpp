#include "HttpClient.h"

#include "Failure.h"

#include <QNetworkReply>
#include <QPromise>
#include <QTimer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    *m_alive = false;
    for (QNetworkReply *reply : std::as_const(m_running))
        reply->abort();
}

QNetworkRequest HttpClient::prepared(QNetworkRequest request) const
{
    request.setTransferTimeout(int(m_inactivityLimit.count()));
    request.setMaximumRedirectsAllowed(5);
    return request;
}

QCoro::Task<HttpResult> HttpClient::get(QUrl url)
{
    return finish(m_network.get(prepared(QNetworkRequest(url))));
}

QCoro::Task<HttpResult> HttpClient::post(QNetworkRequest request, QByteArray body)
{
    return finish(m_network.post(prepared(request), body));
}

QCoro::Task<HttpResult> HttpClient::finish(QNetworkReply *reply)
{
    m_running.insert(reply);
    const std::shared_ptr<bool> alive = m_alive;
    co_await reply;
    if (!*alive)
        throw ExternalFailure(QStringLiteral("请求已取消。"));
    m_running.remove(reply);
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ExternalFailure(reply->errorString());
    co_return HttpResult{status.toInt(),
                         reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                         reply->readAll()};
}

namespace {

/// Drives one streamed GET from the reply's signals and settles a promise when it ends.
///
/// Callbacks run as the signals arrive, so the body never piles up in memory; the timers stop the
/// transfer when the server goes silent. It is the reply's child and goes with it.
class StreamedGet : public QObject
{
public:
    StreamedGet(QNetworkReply *reply, HttpStreamLimits limits,
                std::function<void(const HttpResponseHead &)> onHead,
                std::function<void(QByteArrayView)> sink, std::function<void()> onDone)
        : QObject(reply), m_reply(reply), m_limits(limits), m_onHead(std::move(onHead)),
          m_sink(std::move(sink)), m_onDone(std::move(onDone))
    {
        m_promise.start();
        m_gap.setSingleShot(true);
        m_overall.setSingleShot(true);
        connect(&m_gap, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(
                HttpTimeoutFailure(m_head ? QStringLiteral("下载超时：%1 秒内没有收到数据。")
                                                .arg(m_limits.chunkGap.count() / 1000.0)
                                          : QStringLiteral("连接超时：%1 秒内没有收到响应。")
                                                .arg(m_limits.headers.count() / 1000.0))));
        });
        connect(&m_overall, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(HttpTimeoutFailure(
                QStringLiteral("请求超时：%1 秒内未完成。").arg(m_limits.overall.count() / 1000.0))));
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { readHead(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { readBody(); });
        connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
        m_gap.start(m_limits.headers);
        m_overall.start(m_limits.overall);
    }

    QFuture<HttpResponseHead> future() { return m_promise.future(); }

private:
    void readHead()
    {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (m_head || m_done || !status.isValid())
            return;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        HttpResponseHead head{status.toInt(),
                              m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                              std::nullopt, m_reply->rawHeader("Content-Type")};
        if (length.isValid())
            head.contentLength = length.toLongLong();
        m_head = head;
        m_gap.start(m_limits.chunkGap);
        guarded([&] { m_onHead(*m_head); });
    }

    void readBody()
    {
        readHead();
        if (m_done || !m_head)
            return;
        m_gap.start(m_limits.chunkGap);
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (!chunk.isEmpty())
            guarded([&] { m_sink(chunk); });
    }

    void finish()
    {
        if (m_done)
            return;
        readBody(); // the head and the last bytes
        if (m_done)
            return;
        // An answer with an error status is still an answer; only the transport's own errors fail.
        const int error = m_reply->error();
        const bool statusError = (error >= 201 && error <= 299) || (error >= 401 && error <= 499);
        if (!m_head || (error != QNetworkReply::NoError && !statusError)) {
            const QString text = m_reply->errorString();
            fail(m_head ? std::make_exception_ptr(ExternalFailure(text))
                        : std::make_exception_ptr(HttpConnectionFailure(text)));
            return;
        }
        // A connection closed early can end without an error: the announced length tells.
        if (m_head->contentLength && m_received < *m_head->contentLength &&
            m_reply->rawHeader("Content-Encoding").isEmpty()) {
            fail(std::make_exception_ptr(
                ExternalFailure(QStringLiteral("连接在传输中断开：只收到 %1 / %2 字节。")
                                    .arg(m_received)
                                    .arg(*m_head->contentLength))));
            return;
        }
        settle();
        m_promise.addResult(*m_head);
        m_promise.finish();
    }

    /// Runs a callback; what it throws ends the transfer.
    template <typename Callback> void guarded(Callback callback)
    {
        try {
            callback();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    void fail(std::exception_ptr error)
    {
        if (m_done)
            return;
        settle();
        m_promise.setException(error);
        m_promise.finish();
    }

    /// Stops timers and signals, aborts a reply still running and releases it.
    void settle()
    {
        m_done = true;
        m_gap.stop();
        m_overall.stop();
        disconnect(m_reply, nullptr, this, nullptr);
        // Aborted from the event loop: a reply must not be aborted inside its own signal.
        QMetaObject::invokeMethod(
            m_reply,
            [reply = m_reply] {
                if (reply->isRunning())
                    reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
        m_onDone();
    }

    QNetworkReply *m_reply;
    HttpStreamLimits m_limits;
    std::function<void(const HttpResponseHead &)> m_onHead;
    std::function<void(QByteArrayView)> m_sink;
    std::function<void()> m_onDone;
    QPromise<HttpResponseHead> m_promise;
    QTimer m_gap;
    QTimer m_overall;
    std::optional<HttpResponseHead> m_head;
    qint64 m_received = 0;
    bool m_done = false;
};

} // namespace

QCoro::Task<HttpResponseHead> HttpClient::getStreamed(QUrl url, HttpStreamLimits limits,
                                                      std::function<void(const HttpResponseHead &)> onHead,
                                                      std::function<void(QByteArrayView)> sink)
{
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = m_network.get(request);
    // A bounded buffer: the network thread waits while the body is handed over chunk by chunk.
    reply->setReadBufferSize(1024 * 1024);
    m_running.insert(reply);
    const std::shared_ptr<bool> alive = m_alive;
    // The client's destructor aborts the reply, which ends the transfer as failed.
    auto *transfer = new StreamedGet(reply, limits, std::move(onHead), std::move(sink), [this, alive, reply] {
        if (*alive)
            m_running.remove(reply);
    });
    QFuture<HttpResponseHead> done = transfer->future();
    co_return co_await done;
}
