#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class GenerationLock;
class GenerationQueue;
class HistoryList;
class ImagePriceTable;
class SessionList;

/// The sessions as the screen shows them: the panel's list and subtitle, the status strip over the timeline
/// and the hero card of an empty session. Start-up is told by the workspace (setStartup()): until it has
/// read the store, counts would read as zero.
class SessionsView : public QObject
{
    Q_OBJECT
    /// One row per session: id, title, countText, costText, timeText, isActive.
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY activeSessionChanged)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY activeSessionChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY activeSessionChanged)
    Q_PROPERTY(QString statusCount READ statusCount NOTIFY activeSessionChanged)
    Q_PROPERTY(QString statusTime READ statusTime NOTIFY activeSessionChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY heroChanged)
    Q_PROPERTY(QString heroSessions READ heroSessions NOTIFY heroChanged)
    Q_PROPERTY(QString heroImages READ heroImages NOTIFY heroChanged)
    /// A new session cannot be made now: an edit is being prepared, all data cleared or start-up has not
    /// ended.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    /// All of them outlive the view.
    SessionsView(const SessionList &sessions, const HistoryList &history, const GenerationLock &lock,
                 const GenerationQueue &queue, const ImagePriceTable &prices, QObject *parent = nullptr);

    QVariantList sessions() const;
    bool hasActiveSession() const;
    QString panelSubtitle() const;
    QString statusTitle() const;
    QString statusCount() const;
    QString statusTime() const;
    QString heroTitle() const;
    QString heroSessions() const;
    QString heroImages() const;
    /// A row's "生成中 1 个 · 排队 2 个": the generations of the session `sessionId` that run or wait; empty
    /// for none.
    QString jobsText(qint64 sessionId) const;
    bool busy() const;

    /// Whether start-up still runs, and what it says while it brings an earlier store up to date.
    void setStartup(bool initializing, const QString &upgradeStatus);
    /// While all local data is being cleared (the lock says when), the hero tells `status`.
    void setClearingStatus(const QString &status);

Q_SIGNALS:
    void sessionsChanged();
    void activeSessionChanged();
    void heroChanged();
    void busyChanged();

private:
    const SessionList &m_sessions;
    const HistoryList &m_history;
    const GenerationLock &m_lock;
    const GenerationQueue &m_queue;
    const ImagePriceTable &m_prices;
    bool m_initializing = true;
    QString m_upgradeStatus;
    QString m_clearingStatus;
};
