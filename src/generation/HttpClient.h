#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkReply;

/// A whole HTTP answer: status, reason phrase and body.
struct HttpResult
{
    int status = 0;
    QString reasonPhrase;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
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

    void setInactivityLimit(std::chrono::milliseconds limit) { m_inactivityLimit = limit; }

private:
    QCoro::Task<HttpResult> finish(QNetworkReply *reply);
    QNetworkRequest prepared(QNetworkRequest request) const;

    QNetworkAccessManager m_network;
    QSet<QNetworkReply *> m_running;
    std::chrono::milliseconds m_inactivityLimit = std::chrono::minutes(10);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
