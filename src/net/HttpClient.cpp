#include "HttpClient.h"

#include "HttpTransfer.h"
#include "ImageFiles.h"

#include <qcoro/qcorofuture.h>

namespace {

/// Only http and https are ever requested: the network layer would otherwise
/// read local files (file:, qrc:) for an address that came from a server's
/// answer.
void refuseUnlessWebAddress(const QUrl &url)
{
    if (!ImageFiles::isWebAddress(url))
        throw Failure(QStringLiteral("已拒绝不支持的地址。"));
}

/// A body read whole, up to its limit. One of a known length goes into one allocation; otherwise the chunks
/// are kept apart and joined once at the end: an array growing chunk by chunk copies itself at each step of
/// its capacity, which near the limit costs about twice the limit at the peak.
class WholeBody
{
public:
    WholeBody(qint64 maxBytes, QString tooLarge) : m_maxBytes(maxBytes), m_tooLarge(std::move(tooLarge)) {}

    void expect(std::optional<qint64> length)
    {
        if (length > m_maxBytes)
            throw BodyTooLarge(m_tooLarge);
        if (length > 0)
            m_start.reserve(qsizetype(*length));
    }

    void add(QByteArrayView chunk)
    {
        if (m_size + chunk.size() > m_maxBytes)
            throw BodyTooLarge(m_tooLarge);
        m_size += chunk.size();
        if (m_chunks.isEmpty() && m_start.capacity() - m_start.size() >= chunk.size())
            m_start.append(chunk);
        else
            m_chunks.append(chunk.toByteArray());
    }

    QByteArray take()
    {
        if (m_chunks.isEmpty())
            return std::move(m_start);
        QByteArray body;
        body.reserve(qsizetype(m_size));
        body.append(std::exchange(m_start, {}));
        for (QByteArray &chunk : m_chunks)
            body.append(std::exchange(chunk, {}));
        return body;
    }

private:
    const qint64 m_maxBytes;
    const QString m_tooLarge;
    QByteArray m_start;
    QList<QByteArray> m_chunks;
    qint64 m_size = 0;
};

QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>> &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

QByteArray HttpHead::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

QByteArray HttpResult::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

void HttpAbort::abort()
{
    if (m_aborted)
        return;
    m_aborted = true;
    Q_EMIT aborted();
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    for (HttpTransfer *transfer : std::as_const(m_running))
        transfer->fail(std::make_exception_ptr(HttpAborted()));
}

QCoro::Task<HttpResult> HttpClient::get(QUrl url)
{
    return fetchWhole(QNetworkRequest(url), std::nullopt, nullptr, kMaxImageBytes,
                      QStringLiteral("图片超过 %1 MB，已停止下载。").arg(kMaxImageBytes >> 20));
}

QCoro::Task<HttpResult> HttpClient::post(QNetworkRequest request, QByteArray body, QPointer<HttpAbort> abort)
{
    return fetchWhole(std::move(request), std::optional(std::move(body)), std::move(abort), kMaxAnswerBytes,
                      QStringLiteral("接口的回复超过 %1 MB，已停止接收。").arg(kMaxAnswerBytes >> 20));
}

QCoro::Task<HttpResult> HttpClient::fetchWhole(QNetworkRequest request, std::optional<QByteArray> body,
                                               QPointer<HttpAbort> abort, qint64 maxBytes, QString tooLarge)
{
    refuseUnlessWebAddress(request.url());
    auto received = std::make_shared<WholeBody>(maxBytes, std::move(tooLarge));
    auto transfer = std::make_unique<HttpTransfer>(
        m_network, std::move(request), std::move(body), HttpLimits{.inactivity = m_inactivityLimit},
        [received](const HttpHead &head) { received->expect(head.contentLength); },
        [received](QByteArrayView chunk) { received->add(chunk); });
    const HttpHead head = co_await run(std::move(transfer), std::move(abort));
    co_return HttpResult{head.status, head.reasonPhrase, received->take(), head.headers};
}

QCoro::Task<HttpHead> HttpClient::getStreamed(HttpStreamRequest request)
{
    refuseUnlessWebAddress(request.url);
    QNetworkRequest network(request.url);
    for (const auto &[name, value] : request.headers)
        network.setRawHeader(name, value);
    // Bytes as the server stores them, so that they add up to the announced
    // length.
    network.setRawHeader("Accept-Encoding", "identity");
    auto onChunk = request.onChunk ? std::move(request.onChunk) : [](QByteArrayView) {};
    auto transfer =
        std::make_unique<HttpTransfer>(m_network, std::move(network), std::nullopt, request.limits,
                                       std::move(request.onHead), std::move(onChunk));
    co_return co_await run(std::move(transfer), request.abort);
}

QCoro::Task<HttpHead> HttpClient::postStreamed(QNetworkRequest request, QByteArray body,
                                               std::function<void(const HttpHead &)> onHead,
                                               std::function<void(QByteArrayView)> onChunk,
                                               QPointer<HttpAbort> abort)
{
    refuseUnlessWebAddress(request.url());
    auto transfer = std::make_unique<HttpTransfer>(
        m_network, std::move(request), std::optional(std::move(body)),
        HttpLimits{.inactivity = m_inactivityLimit}, std::move(onHead), std::move(onChunk));
    co_return co_await run(std::move(transfer), std::move(abort));
}

QCoro::Task<HttpHead> HttpClient::run(std::unique_ptr<HttpTransfer> transfer, QPointer<HttpAbort> abort)
{
    if (abort && abort->isAborted())
        throw HttpAborted(); // nothing of it reaches the server
    HttpTransfer *running = transfer.get();
    m_running.insert(running);
    QFuture<HttpTransfer::Outcome> future = running->start();
    if (abort) {
        QObject::connect(abort, &HttpAbort::aborted, running,
                         [running] { running->fail(std::make_exception_ptr(HttpAborted())); });
    }
    HttpTransfer::Outcome outcome;
    try {
        outcome = co_await m_lifetime.guard(future);
    } catch (const OwnerGone &) {
        throw HttpAborted(); // the client went away: its transfers end as aborted
    }
    m_running.remove(running);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.head;
}
