/*
 * Runs a helper HTTP server as a child process and drives it from a test. The constructor blocks
 * until the child prints its address, which the other methods then put before their paths.
 * Scripting and counting share one helper that waits for the reply while events are processed. A
 * server that does not start, report its address or answer in time ends the test program through
 * qFatal.
 */
#pragma once

#include "AsyncTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include <sys/prctl.h>

#include <csignal>

/// The scripted package server, started on a free port for one test and stopped with it.
class PackageServerProcess
{
public:
    PackageServerProcess()
    {
        // Runs in the child before the server program is executed: the kernel then kills the
        // server if its parent dies without reaching the destructor.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // PACKAGE_SERVER_PATH is relative to the folder of the running test or benchmark.
        m_process.start(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(PACKAGE_SERVER_PATH)),
            {QStringLiteral("--port"), QStringLiteral("0")});
        if (!m_process.waitForStarted())
            qFatal("package server did not start");
        QByteArray output;
        const bool listening = waitUntil([&] {
            output += m_process.readAllStandardOutput();
            const auto match = QRegularExpression(QStringLiteral("Listening on (http://127.0.0.1:\\d+)"))
                                   .match(QString::fromUtf8(output));
            if (match.hasMatch())
                m_origin = match.captured(1);
            return !m_origin.isEmpty();
        });
        if (!listening)
            qFatal("package server did not report its port");
    }
    ~PackageServerProcess()
    {
        m_process.kill();
        // kill() only sends the signal; waiting lets the process end before m_process is
        // destroyed.
        m_process.waitForFinished();
    }

    QString url(const QString &path) const { return m_origin + path; }

    /// Scripts the answers of `path`: each request takes the next one, the last repeats.
    void script(const QString &path, const QJsonArray &responses)
    {
        request(QStringLiteral("/__script"), QJsonObject{{"path", path}, {"responses", responses}});
    }
    int requestCount(const QString &path)
    {
        return request(QStringLiteral("/__count?path=") + path, std::nullopt).toInt();
    }

private:
    // With a body this sends a POST of its JSON, with std::nullopt a GET.
    QByteArray request(const QString &path, const std::optional<QJsonObject> &body)
    {
        QNetworkRequest request(QUrl(m_origin + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply =
            body ? m_network.post(request, QJsonDocument(*body).toJson()) : m_network.get(request);
        if (!waitUntil([reply] { return reply->isFinished(); }))
            qFatal("package server control request timed out");
        const QByteArray answer = reply->readAll();
        // The caller owns the reply, and deleteLater() leaves its deletion to the event loop.
        reply->deleteLater();
        return answer;
    }

    QProcess m_process;
    QString m_origin;
    QNetworkAccessManager m_network;
};
