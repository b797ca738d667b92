#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

#include <functional>
#include <utility>

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse
{
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "application/json";
    QByteArray body;
    int delayMs = 0;
    QList<std::pair<QByteArray, QByteArray>> headers; // extra headers (Location, Set-Cookie, ...)

    /// Faults a misbehaving peer shows; at most one applies.
    enum class Fault {
        none,
        closeWithoutAnswer, // read the request, then close after `delayMs`
        cutBody,            // promise the whole body, send `cutAfter` bytes of it, close
        stallAfterHeaders,  // send the head, then nothing while the connection stays open
    };
    Fault fault = Fault::none;
    qsizetype cutAfter = 0;
    /// No Content-Length: the body ends when the connection closes.
    bool withoutLength = false;
    /// Bytes of `filler` sent after the body, as fast as the peer takes them, for answers larger than any
    /// memory (the announced length counts them).
    qint64 fillerBytes = 0;
    char filler = ' ';
    /// An event stream: sent after `body` (usually empty), the first part with the head, then one every
    /// `eventDelayMs`; the connection closes after the last. Implies withoutLength.
    QList<QByteArray> events;
    int eventDelayMs = 0;
    /// Called once the exchange is over: the answer sent and the connection closed, or the peer gone.
    std::function<void()> onClosed;
};

/// A minimal HTTP/1.1 server on 127.0.0.1: one request per connection, bodies by Content-Length.
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer(Handler handler, QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    Handler m_handler;
};
