#pragma once

#include "AsyncTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <sys/prctl.h>

#include <csignal>

/// The local image service, started on a free port for one test and stopped with it.
class ImageServiceProcess
{
public:
    ImageServiceProcess()
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(IMAGE_SERVICE_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
        if (!m_process.waitForStarted())
            qFatal("image service did not start");
        const bool listening = waitUntil([this] {
            m_output += m_process.readAllStandardOutput();
            const auto match = QRegularExpression(QStringLiteral("Listening on http://127.0.0.1:(\\d+)"))
                                   .match(QString::fromUtf8(m_output));
            if (match.hasMatch())
                m_port = match.captured(1).toUShort();
            return m_port != 0;
        });
        if (!listening)
            qFatal("image service did not report its port");
    }
    ~ImageServiceProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    /// Shapes the next answers: {"mode": ..., "status": ..., "delayMs": ..., "message": ...}.
    void setBehaviour(const QJsonObject &behaviour) { request("/__control/behaviour", behaviour); }
    /// What the service received last (never the Authorization value, only whether it was there),
    /// with JSON members in the order they were sent.
    nlohmann::ordered_json lastRequest()
    {
        const QByteArray body = request("/__control/last-request", std::nullopt);
        return nlohmann::ordered_json::parse(body.begin(), body.end());
    }

    /// Every request received since the behaviour was last set, oldest first, each as lastRequest() gives it
    /// plus its body exactly as sent ("bodyBase64").
    nlohmann::ordered_json requests()
    {
        const QByteArray body = request("/__control/requests", std::nullopt);
        return nlohmann::ordered_json::parse(body.begin(), body.end())["requests"];
    }

    /// How many requests of the API routes are open now ("inFlight"), and were at most at once since the
    /// behaviour was last set ("maxInFlight").
    nlohmann::ordered_json flight()
    {
        const QByteArray body = request("/__control/flight", std::nullopt);
        return nlohmann::ordered_json::parse(body.begin(), body.end());
    }

private:
    QByteArray request(const QString &path, const std::optional<QJsonObject> &body)
    {
        QNetworkRequest request(QUrl(origin() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply =
            body ? m_network.post(request, QJsonDocument(*body).toJson()) : m_network.get(request);
        if (!waitUntil([reply] { return reply->isFinished(); }))
            qFatal("image service control request timed out");
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
};
