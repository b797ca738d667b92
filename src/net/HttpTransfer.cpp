/*
 * Runs one HTTP request through its redirects and reports its end through one future. start() arms
 * the timers and sends the first hop; the reply's signals then drive the reading of head and body,
 * while a redirect drops the reply and sends another hop. Head and chunks go to the callbacks as
 * they arrive, and the future carries the final head or the exception. Both success and failure
 * end in settle(), after which m_settled turns a late timer or abort into a no-op.
 */
#include "HttpTransfer.h"

#include <cstring>

namespace {

using std::chrono::milliseconds;

constexpr int kMaxRedirects = 5;
constexpr qint64 kReadBufferSize = 1 << 20;

/// "10 分钟", "30 秒", "300 毫秒".
QString durationText(milliseconds limit)
{
    // The largest unit that divides the limit evenly wins: 600000 ms reads as 10 minutes, 90000 ms
    // as 90 seconds, 1500 ms stays in milliseconds.
    const qint64 ms = limit.count();
    if (ms % 60000 == 0)
        return QStringLiteral("%1 分钟").arg(ms / 60000);
    if (ms % 1000 == 0)
        return QStringLiteral("%1 秒").arg(ms / 1000);
    return QStringLiteral("%1 毫秒").arg(ms);
}

/// Errors Qt derives from a complete answer's status (4xx, 5xx): the answer
/// itself is what the caller reads. Below 400 the same errors stand for a body
/// that could not be read (a compressed body that expands too far, or is damaged).
bool reportsStatusOnly(QNetworkReply::NetworkError error, int status)
{
    if (status < 400)
        return false;
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    // Other errors, such as a connection lost during a 500 answer, mean the answer itself may be
    // incomplete.
    default:
        return false;
    }
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        return url.scheme() == QLatin1String("https") ? 443 : 80;
    };
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(defaultPort(a)) == b.port(defaultPort(b));
}

/// A request body that cannot rewind. Qt's HTTP/1 layer silently re-sends a
/// request whose connection closed before an answer; it can only do so by
/// rewinding the body, so with this body it fails instead.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray bytes) : m_bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }
    // QIODevice may read ahead into its own buffer. Those bytes are already past m_offset but not
    // yet consumed, so the base class's count is added.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_offset);
        std::memcpy(data, m_bytes.constData() + m_offset, size_t(count));
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

} // namespace

// m_origin is read from m_request because `request` has been moved from by then; m_request must
// therefore stay declared before it. It keeps the first address when redirects change m_request.
HttpTransfer::HttpTransfer(QNetworkAccessManager &network, QNetworkRequest request,
                           std::optional<QByteArray> body, HttpLimits limits,
                           std::function<void(const HttpHead &)> onHead,
                           std::function<void(QByteArrayView)> onChunk)
    : m_network(network), m_request(std::move(request)), m_body(std::move(body)), m_origin(m_request.url()),
      m_limits(limits), m_onHead(std::move(onHead)), m_onChunk(std::move(onChunk))
{
    const auto timeout = [this](QTimer &timer, milliseconds limit, const QString &text) {
        timer.setSingleShot(true);
        timer.setInterval(limit);
        connect(&timer, &QTimer::timeout, this,
                [this, text] { fail(std::make_exception_ptr(Failure(text))); });
    };
    timeout(m_headersTimer, limits.headers,
            QStringLiteral("网络请求超时（%1内服务器未响应）").arg(durationText(limits.headers)));
    timeout(m_inactivityTimer, limits.inactivity,
            QStringLiteral("网络请求超时（%1无数据）").arg(durationText(limits.inactivity)));
    timeout(m_overallTimer, limits.overall,
            QStringLiteral("网络请求超时（%1内未完成）").arg(durationText(limits.overall)));
}

QFuture<HttpTransfer::Outcome> HttpTransfer::start()
{
    m_promise.start();
    // Zero means no limit, but a QTimer with interval 0 would fire at once, so such a timer is not
    // started. These two timers are started once and run on across redirects.
    if (m_limits.headers.count() > 0)
        m_headersTimer.start();
    if (m_limits.overall.count() > 0)
        m_overallTimer.start();
    sendHop();
    return m_promise.future();
}

// Shared ending for timeouts, aborts, callback exceptions and network errors. The first reason
// wins; later calls return without touching the promise.
void HttpTransfer::fail(std::exception_ptr reason)
{
    if (m_settled)
        return;
    dropReply();
    settle({{}, std::move(reason)});
}

void HttpTransfer::sendHop()
{
    QNetworkRequest request = m_request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Changed on this hop's copy only: m_request keeps the header, so a redirect back to the
    // original origin sends it again.
    if (!sameOrigin(request.url(), m_origin))
        request.setRawHeader("Authorization", QByteArray());
    if (m_body) {
        // Without this, Qt would buffer a sequential body itself and could rewind that buffer,
        // defeating OneShotBody.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // A connection of its own, closed right after the answer: no kept-alive one
        // to go stale.
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
        // A sequential device has no size Qt could ask for, so an unbuffered upload needs its
        // length stated.
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_body->size());
        // Each hop gets a fresh device, while m_body keeps the bytes for a 307 or 308 that must
        // post them again. The reply becomes its parent, so the device lives as long as the reply
        // does.
        auto *body = new OneShotBody(*m_body);
        m_reply = m_network.post(request, body);
        body->setParent(m_reply);
    } else {
        m_reply = m_network.get(request);
    }
    // Drained chunk by chunk: an unbounded buffer hands a large body over in a
    // few huge pieces.
    m_reply->setReadBufferSize(kReadBufferSize);
    const auto touch = [this] {
        if (m_limits.inactivity.count() > 0)
            m_inactivityTimer.start();
    };
    // Started by hand, so that a server which never sends or accepts a byte also runs into the
    // limit.
    touch();
    connect(m_reply, &QNetworkReply::uploadProgress, this, touch);
    connect(m_reply, &QNetworkReply::downloadProgress, this, touch);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpTransfer::onData);
    connect(m_reply, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
}

void HttpTransfer::onHeaders()
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // onFinished() calls this once more; a head already stored must not be announced twice.
    if (!status.isValid() || m_head)
        return;
    const QByteArray location = m_reply->rawHeader("Location");
    if (isRedirect(status.toInt()) && !location.isEmpty()) {
        followRedirect(status.toInt(), m_reply->url().resolved(QUrl::fromEncoded(location)));
        return;
    }
    // Reached only for the final answer, so the headers limit covers the redirects before it as
    // well.
    m_headersTimer.stop();
    HttpHead head{status.toInt(),
                  m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                  {},
                  std::nullopt,
                  m_reply->url()};
    for (const auto &[name, value] : m_reply->rawHeaderPairs())
        head.headers.append({name, value});
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        head.contentLength = length.toLongLong();
    m_head = std::move(head);
    if (m_onHead)
        deliver([this] { m_onHead(*m_head); });
}

void HttpTransfer::onData()
{
    // Data arriving before the head stays in the reply, to be read once the head is known.
    if (!m_head || m_settled)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (!chunk.isEmpty())
        deliver([this, &chunk] { m_onChunk(chunk); });
}

void HttpTransfer::onFinished()
{
    if (m_settled)
        return;
    // Picks up a head or trailing bytes that no earlier signal delivered, before the outcome is
    // judged.
    onHeaders();
    onData();
    if (m_settled)
        return; // a redirect took over, or the sink refused the data
    const QNetworkReply::NetworkError error = m_reply->error();
    // A re-send refused by the one-shot body means the connection closed as well.
    if (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::ContentReSendError) {
        fail(std::make_exception_ptr(ConnectionClosed(m_head
                                                          ? QStringLiteral("网络连接在回复传完前断开。")
                                                          : QStringLiteral("网络连接在服务器回复前断开。"))));
        return;
    }
    // Must come before the general test below, which would report the same error with Qt's own
    // text.
    if (m_head && m_head->status < 400 && error == QNetworkReply::UnknownContentError) {
        // Qt's own check stopped a compressed body: its text would name only the library's step.
        fail(std::make_exception_ptr(
            Failure(QStringLiteral("服务器回复的压缩内容展开后过大或已损坏，已停止接收。"))));
        return;
    }
    // A 404 with ContentNotFoundError passes as an answer; a 200 with any error does not, nor does
    // a reply without a head.
    if (!m_head || (error != QNetworkReply::NoError && !reportsStatusOnly(error, m_head->status))) {
        fail(std::make_exception_ptr(NetworkFailure(error, m_reply->errorString())));
        return;
    }
    dropReply();
    settle({*m_head, {}});
}

void HttpTransfer::followRedirect(int status, const QUrl &target)
{
    // Copied first, because dropReply() clears m_reply.
    const QUrl from = m_reply->url();
    dropReply();
    // The fifth redirect is still followed; the sixth fails.
    if (++m_redirects > kMaxRedirects) {
        fail(std::make_exception_ptr(
            Failure(QStringLiteral("重定向次数过多（超过 %1 次）。").arg(kMaxRedirects))));
        return;
    }
    const QString scheme = target.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        fail(std::make_exception_ptr(Failure(QStringLiteral("已拒绝重定向到不支持的地址。"))));
        return;
    }
    if (from.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
        fail(std::make_exception_ptr(Failure(QStringLiteral("已拒绝从 HTTPS 重定向到 HTTP。"))));
        return;
    }
    // 303, and 301/302 after a POST, continue as a GET without the body (what
    // browsers do).
    if (m_body && status != 307 && status != 308) {
        m_body.reset();
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    m_request.setUrl(target);
    sendHop();
}

// Callbacks run inside Qt's signal delivery, which exceptions must not cross; whatever they throw
// becomes the transfer's failure.
template <typename Callback> void HttpTransfer::deliver(Callback callback)
{
    try {
        callback();
    } catch (...) {
        fail(std::current_exception());
    }
}

void HttpTransfer::dropReply()
{
    m_inactivityTimer.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared and disconnected before abort(), which emits finished() synchronously and would
    // otherwise re-enter onFinished(). deleteLater() is needed because this often runs inside one
    // of the reply's own signals.
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpTransfer::settle(Outcome outcome)
{
    // Set before the promise finishes, so that anything its completion triggers already finds the
    // transfer closed.
    m_settled = true;
    m_headersTimer.stop();
    m_overallTimer.stop();
    m_promise.addResult(std::move(outcome));
    m_promise.finish();
}
