#include "SingleInstance.h"

#include "Logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";
constexpr int kRequestTimeoutMs = 5000;

/// The same file reached by another spelling of its path (a link, "..") is the same database.
QString canonicalPath(const QString &databasePath)
{
    const QFileInfo file(databasePath);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return QDir(folder.isEmpty() ? file.absolutePath() : folder).filePath(file.fileName());
}

QString instanceName(const QString &databasePath, const QString &runtimeFolder)
{
    const QByteArray key = (runtimeFolder + u'\n' + canonicalPath(databasePath)).toUtf8();
    return QStringLiteral("velora-%1")
        .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32)));
}

/// A name with a folder makes QLocalServer put its socket file there on Unix; Windows names a pipe, which
/// lives in no folder (the runtime folder in the hash keeps it per user).
QString serverNameIn(const QString &runtimeFolder, const QString &name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(runtimeFolder)
    return name;
#else
    return QDir(runtimeFolder).filePath(name + QStringLiteral(".socket"));
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString &databasePath, const QString &runtimeFolder, QObject *parent)
    : QObject(parent), m_serverName(serverNameIn(runtimeFolder, instanceName(databasePath, runtimeFolder))),
      m_lock(
          QDir(runtimeFolder).filePath(instanceName(databasePath, runtimeFolder) + QStringLiteral(".lock")))
{
    // Held for the whole run: only a lock whose process is gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds timeout)
{
    if (m_lock.tryLock(0)) {
        listen();
        return Claim::first;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        qCWarning(lcPlatform) << "The instance lock could not be taken; later starts open their own window:"
                              << m_lock.error();
        return Claim::first;
    }
    return askRunningInstance(timeout) ? Claim::handedOver : Claim::unanswered;
}

bool SingleInstance::askRunningInstance(std::chrono::milliseconds timeout) const
{
    // The running one may have taken the lock a moment ago and not listen yet: try until the time is up.
    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(kShowRequest);
        QByteArray reply;
        while (!reply.endsWith('\n') && reply.size() < kShownAnswer.size() &&
               socket.waitForReadyRead(int(deadline.remainingTime())))
            reply += socket.read(kShownAnswer.size() - reply.size());
        return reply == kShownAnswer;
    }
    return false;
}

void SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a process that was killed; the lock says none runs.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcPlatform) << "Later starts cannot reach this one:" << m_server->errorString();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            answer(socket);
    });
    qCInfo(lcPlatform) << "Listening for later starts";
}

void SingleInstance::answer(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that connects and says nothing is not kept waiting on.
    QTimer::singleShot(kRequestTimeoutMs, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->bytesAvailable() < kShowRequest.size())
            return;
        // Only the one short request is read; anything else ends the connection.
        const QByteArray request = socket->read(kShowRequest.size() + 1);
        if (request == kShowRequest) {
            qCInfo(lcPlatform) << "A later start asked for the window";
            Q_EMIT activationRequested();
            socket->write(kShownAnswer);
        }
        socket->disconnectFromServer();
    });
}
