#pragma once

#include "Failure.h"
#include "ImageLimits.h"
#include "Lifetime.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class HttpTransfer;

/// A whole HTTP answer: status, reason phrase and body.
struct HttpResult
{
    int status = 0;
    QString reasonPhrase;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    /// The value of a header, its name compared without case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

/// What the server of the last hop answered before its body.
struct HttpHead
{
    int status = 0;
    QString reasonPhrase;
    QList<std::pair<QByteArray, QByteArray>> headers;
    /// As the server announced it; absent when it did not.
    std::optional<qint64> contentLength;
    /// Where the answer came from, after redirects.
    QUrl url;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    /// The value of a header, its name compared without case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

/// Time limits of one request; zero means no limit.
struct HttpLimits
{
    std::chrono::milliseconds headers{0};    // from the start until the answer's headers arrive
    std::chrono::milliseconds inactivity{0}; // without a byte sent or received
    std::chrono::milliseconds overall{0};    // for the whole transfer
};

/// Lets a caller stop a running transfer, e.g. when the user cancels a
/// download.
class HttpAbort : public QObject
{
    Q_OBJECT

public:
    void abort();
    bool isAborted() const { return m_aborted; }

Q_SIGNALS:
    void aborted();

private:
    bool m_aborted = false;
};

/// Raised when a transfer was stopped by its caller or because its client went
/// away.
class HttpAborted : public Failure
{
public:
    HttpAborted() : Failure(QStringLiteral("请求已取消。")) {}
};

/// The network layer failed the request; reads as the network layer's own text.
class NetworkFailure : public ExternalFailure
{
public:
    NetworkFailure(QNetworkReply::NetworkError error, const QString &text)
        : ExternalFailure(text), m_error(error)
    {}

    QNetworkReply::NetworkError error() const { return m_error; }
    /// The connection itself failed (refused, reset, no route, unknown host, a
    /// proxy), as opposed to the protocol spoken over it.
    bool isConnectionLevel() const { return m_error > QNetworkReply::NoError && m_error < 200; }

private:
    QNetworkReply::NetworkError m_error;
};

/// The connection closed before the server answered or before its answer was
/// complete.
class ConnectionClosed : public Failure
{
public:
    using Failure::Failure;
};

/// A body read whole grew past its limit, or announced that it would; the transfer ended there.
class BodyTooLarge : public Failure
{
public:
    using Failure::Failure;
};

/// A GET whose body is handed over chunk by chunk, for downloads written
/// straight to a file.
struct HttpStreamRequest
{
    QUrl url;
    /// Extra request headers; an Authorization header goes to the URL's own
    /// origin only.
    QList<std::pair<QByteArray, QByteArray>> headers;
    HttpLimits limits;
    /// Called once with the final answer's head, before its first chunk.
    std::function<void(const HttpHead &)> onHead;
    /// Called with each chunk of the body, in order. Throwing stops the transfer
    /// with that failure.
    std::function<void(QByteArrayView)> onChunk;
    /// Optional; aborting it fails the transfer with HttpAborted.
    QPointer<HttpAbort> abort;
};

/// One long-lived network access manager with the request rules every caller
/// shares:
///
/// - A transport failure (connection closed or refused, a body cut short, a
/// time limit) is thrown, whatever
///   status came before it, so a partial body never passes for an answer.
///   Statuses are answers, not failures.
/// - A POST reaches the server at most once: the network layer never re-sends
/// it on its own, and it always
///   travels on a fresh connection (a kept-alive one may have been closed by
///   the server meanwhile).
/// - Up to 5 redirects are followed; an Authorization header goes only to the
/// origin the request was built
///   for, and a redirect from HTTPS to HTTP is refused.
/// - No cookies are kept or sent.
/// - A body read whole ends the transfer with BodyTooLarge at kMaxAnswerBytes (post()) or kMaxImageBytes
///   (get(), the images that answers give by address), or at once when its Content-Length announces more:
///   sizes no real answer reaches, so that a server cannot fill the memory.
///
/// Replies still running when the client goes away are aborted.
class HttpClient
{
public:
    /// An answer of the image API or the relay: a 4K PNG in Base64 is about 45 MB.
    static constexpr qint64 kMaxAnswerBytes = 128 * 1024 * 1024;
    /// One image by address (as received: a compressed transfer counts as it expands).
    static constexpr qint64 kMaxImageBytes = ImageLimits::kMaxBytes;

    HttpClient();
    ~HttpClient();

    /// A whole image by address with any status; a transport failure throws.
    QCoro::Task<HttpResult> get(QUrl url);
    /// With `abort`, aborting it ends the transfer at once with HttpAborted; one aborted before the call is
    /// never sent.
    QCoro::Task<HttpResult> post(QNetworkRequest request, QByteArray body,
                                 QPointer<HttpAbort> abort = nullptr);
    /// A GET whose body goes to `request.onChunk`; yields the final head once the
    /// body is complete.
    QCoro::Task<HttpHead> getStreamed(HttpStreamRequest request);
    /// A POST whose answer goes to `onHead` and then, chunk by chunk, to `onChunk` (an event stream read
    /// as it arrives); what either throws stops the transfer with that failure. Yields the final head once
    /// the body is complete; `abort` as for post().
    QCoro::Task<HttpHead> postStreamed(QNetworkRequest request, QByteArray body,
                                       std::function<void(const HttpHead &)> onHead,
                                       std::function<void(QByteArrayView)> onChunk,
                                       QPointer<HttpAbort> abort = nullptr);

    /// How long get() and post() wait without a byte before they fail (10 minutes
    /// unless set).
    void setInactivityLimit(std::chrono::milliseconds limit) { m_inactivityLimit = limit; }

private:
    /// `tooLarge` is the message of BodyTooLarge when the body passes `maxBytes`.
    QCoro::Task<HttpResult> fetchWhole(QNetworkRequest request, std::optional<QByteArray> body,
                                       QPointer<HttpAbort> abort, qint64 maxBytes, QString tooLarge);
    QCoro::Task<HttpHead> run(std::unique_ptr<HttpTransfer> transfer, QPointer<HttpAbort> abort);

    QNetworkAccessManager m_network;
    QSet<HttpTransfer *> m_running;
    std::chrono::milliseconds m_inactivityLimit = std::chrono::minutes(10);
    Lifetime m_lifetime; // last: destroyed first
};
