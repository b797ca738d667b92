#pragma once

#include "GenerationStop.h"

#include <QObject>
#include <QString>

class GenerationQueue;
class WorkspaceDialogs;

/// The workspace's one rule shared by every feature: generations and edits run through the queue, the others
/// wait there for their turn; while an edit is being prepared, a prompt stored or all local data cleared,
/// what would disturb it is refused. A feature asks refuse() before it acts; the job that started last can
/// be stopped from anywhere (the stop button, Escape).
class GenerationLock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
    /// An edit is being prepared or the store replaced: what refuse() refuses is drawn faded.
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY sendingChanged)
    Q_PROPERTY(bool isClearing READ isClearing NOTIFY clearingChanged)

public:
    GenerationLock(WorkspaceDialogs &dialogs, GenerationQueue &queue, QObject *parent = nullptr);

    /// A generation or an edit runs or waits in the queue, or an edit is being prepared.
    bool isSending() const;
    bool isPreparing() const { return m_sending; }
    /// Marks an edit being prepared (or a restore) until end(); stop() stops it through `stop`.
    void begin(GenerationStop stop);
    void end();
    /// Stops what is being prepared, or else the job that started last: its request ends at once as stopped.
    Q_INVOKABLE void stop();
    /// From the press of send until its prompt is stored: the prompt belongs to the session shown.
    void setStoringPrompt(bool storing) { m_storingPrompt = storing; }
    /// All local data is being cleared: what was shown is gone from the screen, and every action waits.
    bool isClearing() const { return m_clearing; }
    void setClearing(bool clearing);
    /// True, after telling the user, while an edit is being prepared, a prompt stored or all local data
    /// cleared; `verb` completes "请稍后再{verb}。". Jobs in the queue refuse nothing.
    bool refuse(const QString &verb) const;
    /// refuse(), and also while any job runs or waits in the queue: for what replaces the whole store.
    bool refuseWhileGenerating(const QString &verb) const;

Q_SIGNALS:
    void sendingChanged();
    void clearingChanged();

private:
    WorkspaceDialogs &m_dialogs;
    GenerationQueue &m_queue;
    bool m_sending = false;
    bool m_storingPrompt = false;
    bool m_clearing = false;
    GenerationStop m_stop;
};
