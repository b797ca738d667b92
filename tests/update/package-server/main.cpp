// A small HTTP/1.1 server on 127.0.0.1 that answers each path with a scripted sequence of responses.
//
//   velora-package-server --port 0       prints "Listening on http://127.0.0.1:{port}"
//
// POST /__script with {"path": "/p.zip", "responses": [response, ...]} replaces the script of a path;
// each request takes the next response, the last one repeats. A response is an object with:
//   "status" (200), "contentType", "body" (text) or "file" (a path, streamed from disk),
//   "omitLength" (no Content-Length; the body ends when the connection closes),
//   "stallAfterHeaders" (headers, then silence), "cutAfter" (send that many body bytes, then close),
//   "delayMs" (answer only after that many milliseconds).
// GET /__count?path=/p.zip answers the number of requests the path received.

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <memory>

namespace {

// The answers still to come for one path. `served` counts requests and is not capped; the index
// taken from it is.
struct Script
{
    QJsonArray responses;
    int served = 0;
};

/// Streams one response to one connection, writing more only as the socket drains.
class Responder : public QObject
{
public:
    // The socket is the parent, so the responder lives exactly as long as its connection.
    Responder(QTcpSocket *socket, QJsonObject response)
        : QObject(socket), m_socket(socket), m_response(std::move(response))
    {}

    void start()
    {
        const int status = m_response.value("status").toInt(200);
        QByteArray body;
        qint64 length = 0;
        if (m_response.contains("file")) {
            m_file = std::make_unique<QFile>(m_response.value("file").toString());
            if (!m_file->open(QIODevice::ReadOnly))
                qFatal("cannot open %s", qPrintable(m_file->fileName()));
            length = m_file->size();
        } else {
            m_body = m_response.value("body").toString().toUtf8();
            length = m_body.size();
        }
        // The announced length stays that of the whole body even when `cutAfter` shortens what is
        // sent. With a 5000-byte body and `cutAfter` 1000, the client is promised 5000 bytes, gets
        // 1000 and then sees the connection close.
        m_limit = m_response.contains("cutAfter") ? m_response.value("cutAfter").toInteger() : length;

        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(status) + " " + (status == 200 ? "OK" : "Scripted") + "\r\n";
        if (m_response.contains("contentType"))
            head += "Content-Type: " + m_response.value("contentType").toString().toUtf8() + "\r\n";
        if (!m_response.value("omitLength").toBool())
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        m_socket->write(head);
        // Returning before the signal is connected leaves the socket open: no body follows, and
        // nothing here closes it.
        if (m_response.value("stallAfterHeaders").toBool())
            return;
        connect(m_socket, &QTcpSocket::bytesWritten, this, &Responder::writeMore);
        writeMore();
    }

private:
    // Runs once from start() and then on every `bytesWritten`, so the socket's own progress drives
    // the loop. The 1 MiB check keeps a large file from piling up in memory: above that mark the
    // call does nothing, and a later `bytesWritten` tries again.
    void writeMore()
    {
        if (m_socket->bytesToWrite() > 1024 * 1024)
            return;
        const qint64 chunk = std::min<qint64>(256 * 1024, m_limit - m_sent);
        // Reached when the limit is sent, and at once for an empty body. The signal is
        // disconnected first, since the bytes still draining would otherwise call this again;
        // disconnectFromHost() lets pending data go out before it closes.
        if (chunk <= 0) {
            disconnect(m_socket, &QTcpSocket::bytesWritten, this, &Responder::writeMore);
            m_socket->disconnectFromHost();
            return;
        }
        // The read continues at the file's own position, while an in-memory body needs `m_sent` as
        // its offset.
        const QByteArray bytes = m_file ? m_file->read(chunk) : m_body.mid(m_sent, chunk);
        m_sent += bytes.size();
        m_socket->write(bytes);
    }

    QTcpSocket *m_socket;
    QJsonObject m_response;
    std::unique_ptr<QFile> m_file;
    QByteArray m_body;
    qint64 m_limit = 0;
    qint64 m_sent = 0;
};

class PackageServer : public QObject
{
public:
    bool listen(quint16 port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Collects one request, which may arrive in several pieces: each call appends what came and
    // returns until the blank line and then `Content-Length` bytes of body are there. A request
    // without that header counts as having no body.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qsizetype contentLength = 0;
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("content-length:"))
                contentLength = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + contentLength)
            return;
        // The body is copied out before the buffer is removed, because `buffer` refers into the
        // hash and is dangling after remove().
        const QByteArray body = buffer.mid(headEnd + 4, contentLength);
        m_buffers.remove(socket);
        // One request per connection: whatever the client sends later is not read, in line with
        // the "Connection: close" in the answer.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        answer(socket, requestLine.value(0), QUrl(QString::fromUtf8(requestLine.value(1))), body);
    }

    void answer(QTcpSocket *socket, const QByteArray &method, const QUrl &url, const QByteArray &body)
    {
        const QString path = url.path();
        if (method == "POST" && path == "/__script") {
            const QJsonObject script = QJsonDocument::fromJson(body).object();
            // A new script starts with `served` at 0, and the count is reset with it, so a path
            // can be scripted again with no trace of earlier requests.
            m_scripts[script.value("path").toString()] = Script{script.value("responses").toArray()};
            m_counts[script.value("path").toString()] = 0;
            respond(socket, {{"status", 200}, {"body", "{}"}});
            return;
        }
        if (path == "/__count") {
            const QString counted = QUrlQuery(url).queryItemValue("path");
            respond(socket, {{"status", 200}, {"body", QString::number(m_counts.value(counted))}});
            return;
        }
        // Counted before the script is looked up and before any delay, so requests answered with
        // 404 or still waiting for their answer are included.
        ++m_counts[path];
        Script &script = m_scripts[path];
        if (script.responses.isEmpty()) {
            respond(socket, {{"status", 404}, {"body", "not scripted"}});
            return;
        }
        // With three responses, requests one to three take index 0, 1 and 2, and the fourth takes
        // min(3, 2) = 2 again.
        const QJsonObject response =
            script.responses.at(std::min<qsizetype>(script.served, script.responses.size() - 1)).toObject();
        ++script.served;
        respond(socket, response);
    }

    void respond(QTcpSocket *socket, QJsonObject response)
    {
        auto *responder = new Responder(socket, response);
        // The responder is the timer's context object: if the client leaves during the delay, the
        // socket takes the responder with it and start() is not called.
        const int delay = response.value("delayMs").toInt(0);
        if (delay > 0)
            QTimer::singleShot(delay, responder, [responder] { responder->start(); });
        else
            responder->start();
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, Script> m_scripts;
    QHash<QString, int> m_counts;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qsizetype portIndex = arguments.indexOf("--port");
    // A missing or unreadable number gives 0, which lets the system choose a free port; the line
    // printed below therefore asks the server for the real one.
    const quint16 port = portIndex >= 0 ? arguments.value(portIndex + 1).toUShort() : 0;
    PackageServer server;
    if (!server.listen(port)) {
        std::fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    std::printf("Listening on http://127.0.0.1:%u\n", server.port());
    // Output to a pipe is held back in a buffer, so without the flush a parent process waiting for
    // this line would not see it.
    std::fflush(stdout);
    return application.exec();
}
