#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

/// One running program per database file. The first start takes the file's instance lock and listens on a
/// local socket in the per-user runtime folder; a later start on the same file asks it to show its window and
/// leaves instead of opening a second window, whose writes would undo what the first one deletes.
///
/// Lock and socket are named after a hash of the folder and the file's path, never the path itself.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    /// The instance of `databasePath`, with its lock and socket in `runtimeFolder` (a folder only this user
    /// can reach).
    SingleInstance(const QString &databasePath, const QString &runtimeFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        /// This process runs the database; later starts are announced by activationRequested().
        first,
        /// Another process runs it and has been asked to show its window.
        handedOver,
        /// Another process holds the lock but did not answer within the time given.
        unanswered,
    };
    /// Takes the lock, or hands over to the process that holds it, waiting at most `timeout` for its answer.
    /// A lock that cannot be taken at all (a runtime folder that is not writable) leaves this process first:
    /// the program still starts, only without the hand-over.
    Claim claim(std::chrono::milliseconds timeout);

Q_SIGNALS:
    /// A later start asked for the window.
    void activationRequested();

private:
    bool askRunningInstance(std::chrono::milliseconds timeout) const;
    void listen();
    void answer(class QLocalSocket *socket);

    QString m_serverName;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
