/*
 * Accepts local connections, collects one request from each, lets the handler answer it and plays
 * that answer back with its delay, fault, filler or events. serve() keeps one buffer per socket
 * and runs parseHead() on it at each arrival until head and body are complete; then the handler
 * runs synchronously. The answer goes out from timers that have the socket as context, so they die
 * with it. A socket is deleted after it disconnects, and that deletion is what triggers onClosed.
 */
#include "HttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

/// Parses the head once it is complete; returns false while more bytes are needed.
bool parseHead(const QByteArray &buffer, HttpRequest &request, qsizetype &bodyStart, qsizetype &contentLength)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off;
    // value() gives an empty method or path when the request line is short.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a name before the colon are skipped; a repeated header keeps its last
        // value.
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    bodyStart = end + 4;
    // A missing or unreadable length counts as 0, so the request is complete at the blank line.
    contentLength = request.headers.value("content-length", "0").toLongLong();
    return true;
}

/// Writes `count` bytes of `filler` a block at a time, each once the socket has sent most of the last, then
/// closes: the peer's memory fills, never the service's.
void sendFiller(QTcpSocket *socket, qint64 count, char filler)
{
    static constexpr qint64 kBlock = 1 << 20;
    const QByteArray block(kBlock, filler);
    // Shared because the connection stores its own copy of the lambda, and that copy must go on
    // with the count the first call leaves.
    auto left = std::make_shared<qint64>(count);
    const auto refill = [socket, block, left] {
        // Adds a block only while less than one is queued, so this loop never has two full blocks
        // waiting.
        while (*left > 0 && socket->bytesToWrite() < kBlock) {
            const qint64 size = std::min(*left, kBlock);
            socket->write(block.constData(), size);
            *left -= size;
        }
        if (*left == 0 && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent) : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

bool HttpServer::listen(quint16 port)
{
    // Port 0 lets the system choose one; port() then tells which.
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpServer::serve(QTcpSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        HttpRequest request;
        qsizetype bodyStart = 0, contentLength = 0;
        if (!parseHead(*buffer, request, bodyStart, contentLength)) {
            // The limit concerns an unfinished head only; a long body doesn't reach this check.
            if (buffer->size() > kMaxHeaderBytes)
                socket->abort();
            return;
        }
        if (buffer->size() - bodyStart < contentLength)
            return;
        request.body = buffer->mid(bodyStart, contentLength);
        buffer->clear();
        // Anything the peer sends later is ignored, so the handler runs once per connection.
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);

        const HttpResponse response = m_handler(request);
        if (response.onClosed)
            connect(socket, &QObject::destroyed, this, response.onClosed);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        // Counts the full body even for a cut answer: 1000 bytes with `cutAfter` 100 announce 1000
        // and deliver 100.
        if (!response.withoutLength && response.events.isEmpty())
            head +=
                "Content-Length: " + QByteArray::number(response.body.size() + response.fillerBytes) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        QByteArray data = head + response.body;
        bool close = true;
        switch (response.fault) {
        case HttpResponse::Fault::none:
            break;
        case HttpResponse::Fault::closeWithoutAnswer:
            data.clear();
            break;
        case HttpResponse::Fault::cutBody:
            data = head + response.body.left(response.cutAfter);
            break;
        case HttpResponse::Fault::stallAfterHeaders:
            data = head;
            close = false;
            break;
        }
        const QPointer<QTcpSocket> target(socket);
        if (!response.events.isEmpty()) {
            QTimer::singleShot(response.delayMs, socket, [target, data] {
                if (target)
                    target->write(data);
            });
            for (qsizetype i = 0; i < response.events.size(); ++i) {
                const bool last = i + 1 == response.events.size();
                // With delayMs 100 and eventDelayMs 150, three events leave at 100, 250 and 400
                // ms; the head, due at 100 too, has its timer started first.
                QTimer::singleShot(response.delayMs + int(i) * response.eventDelayMs, socket,
                                   [target, event = response.events[i], last] {
                                       if (!target)
                                           return;
                                       target->write(event);
                                       if (last)
                                           target->disconnectFromHost();
                                   });
            }
            return;
        }
        // Filler after a cut, stalled or unanswered request would undo the fault.
        const qint64 fillerBytes = response.fault == HttpResponse::Fault::none ? response.fillerBytes : 0;
        const char filler = response.filler;
        QTimer::singleShot(response.delayMs, socket, [target, data, close, fillerBytes, filler] {
            if (!target)
                return;
            target->write(data);
            if (fillerBytes > 0) {
                sendFiller(target, fillerBytes, filler);
                return;
            }
            if (close)
                target->disconnectFromHost();
        });
    });
}
