#include "HttpClient.h"

#include "Failure.h"

#include <QNetworkReply>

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
