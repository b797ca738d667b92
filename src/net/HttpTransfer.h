#pragma once

#include "HttpClient.h"

#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <exception>
#include <functional>
#include <optional>

/// One request through all its redirects, under its time limits, with the body
/// handed to a sink.
class HttpTransfer : public QObject
{
public:
    struct Outcome
    {
        HttpHead head;
        std::exception_ptr error;
    };

    HttpTransfer(QNetworkAccessManager &network, QNetworkRequest request, std::optional<QByteArray> body,
                 HttpLimits limits, std::function<void(const HttpHead &)> onHead,
                 std::function<void(QByteArrayView)> onChunk);

    ~HttpTransfer() override { dropReply(); }

    QFuture<Outcome> start();

    /// Ends the transfer with `reason` unless it has already ended.
    void fail(std::exception_ptr reason);

private:
    void sendHop();
    void onHeaders();
    void onData();
    void onFinished();
    void followRedirect(int status, const QUrl &target);

    /// Runs a caller's callback; what it throws ends the transfer.
    template <typename Callback> void deliver(Callback callback);
    void dropReply();
    void settle(Outcome outcome);

    QNetworkAccessManager &m_network;
    QNetworkRequest m_request;
    std::optional<QByteArray> m_body;
    const QUrl m_origin;
    const HttpLimits m_limits;
    std::function<void(const HttpHead &)> m_onHead;
    std::function<void(QByteArrayView)> m_onChunk;

    QPointer<QNetworkReply> m_reply;
    std::optional<HttpHead> m_head;
    int m_redirects = 0;
    bool m_settled = false;
    QTimer m_headersTimer, m_inactivityTimer, m_overallTimer;
    QPromise<Outcome> m_promise;
};
