#pragma once

#include "Failure.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

/// A whole HTTP answer: status, reason phrase and body.
struct HttpResult
{
    int status = 0;
    QString reasonPhrase;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

/// The status line and the headers of a streamed answer.
struct HttpResponseHead
{
    int status = 0;
    QString reasonPhrase;
    std::optional<qint64> contentLength; ///< absent when the server does not give it
    QByteArray contentType;              ///< the raw header, empty when absent
};

/// Time limits of a streamed GET: for the headers, between two chunks of the body, and for everything.
struct HttpStreamLimits
{
    std::chrono::milliseconds headers;
    std::chrono::milliseconds chunkGap;
    std::chrono::milliseconds overall;
};

/// A limit of a streamed GET expired.
class HttpTimeoutFailure : public ExternalFailure
{
public:
    using ExternalFailure::ExternalFailure;
};

/// The connection could not be made or broke before the answer began (refused, reset, name unknown).
class HttpConnectionFailure : public ExternalFailure
{
public:
    using ExternalFailure::ExternalFailure;
};

/// One long-lived network access manager with the request rules every caller shares.
///
/// No overall time limit is set, so a slow but live generation is never cut; a connection that sends no
/// byte for the inactivity limit is dropped. Replies still running when the client goes away are aborted.
class HttpClient
{
public:
    HttpClient();
    ~HttpClient();

    /// Answers that reached us with any status; a connection failure throws with the network's own text.
    QCoro::Task<HttpResult> get(QUrl url);
    QCoro::Task<HttpResult> post(QNetworkRequest request, QByteArray body);

    /// Streams the body of a GET chunk by chunk into `sink`, after `onHead` received the headers; gives the
    /// head once the body has ended. Throws HttpTimeoutFailure when a limit expires, HttpConnectionFailure
    /// when no answer began, ExternalFailure when the body broke off, and what a callback throws.
    QCoro::Task<HttpResponseHead> getStreamed(QUrl url, HttpStreamLimits limits,
                                              std::function<void(const HttpResponseHead &)> onHead,
                                              std::function<void(QByteArrayView)> sink);

    void setInactivityLimit(std::chrono::milliseconds limit) { m_inactivityLimit = limit; }

private:
    QCoro::Task<HttpResult> finish(QNetworkReply *reply);
    QNetworkRequest prepared(QNetworkRequest request) const;

    QNetworkAccessManager m_network;
    QSet<QNetworkReply *> m_running;
    std::chrono::milliseconds m_inactivityLimit = std::chrono::minutes(10);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
