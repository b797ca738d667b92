#pragma once

#include "GenerationStop.h"

#include <QObject>
#include <QString>

class WorkspaceDialogs;

/// The workspace's one rule shared by every feature: one generation or edit at a time, and session actions
/// refused meanwhile; while all local data is being cleared, nothing else runs. A feature asks refuse()
/// before it acts and marks its generation while it runs; the running one can be stopped from anywhere (the
/// stop button, Escape, the exit question).
class GenerationLock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
    Q_PROPERTY(bool isClearing READ isClearing NOTIFY clearingChanged)

public:
    explicit GenerationLock(WorkspaceDialogs &dialogs, QObject *parent = nullptr);

    /// A generation or an edit runs.
    bool isSending() const { return m_sending; }
    /// Marks a generation or edit as running until end(); stop() stops it through `stop`.
    void begin(GenerationStop stop);
    void end();
    /// Stops the running generation or edit, if any: its request ends at once as stopped.
    Q_INVOKABLE void stop();
    /// From the press of send until its prompt is stored: the prompt belongs to the session shown.
    void setStoringPrompt(bool storing) { m_storingPrompt = storing; }
    /// All local data is being cleared: what was shown is gone from the screen, and every action waits.
    bool isClearing() const { return m_clearing; }
    void setClearing(bool clearing);
    /// True, after telling the user, while a generation runs, its prompt is being stored or all local data is
    /// being cleared; `verb` completes "请稍后再{verb}。".
    bool refuse(const QString &verb) const;

Q_SIGNALS:
    void sendingChanged();
    void clearingChanged();

private:
    WorkspaceDialogs &m_dialogs;
    bool m_sending = false;
    bool m_storingPrompt = false;
    bool m_clearing = false;
    GenerationStop m_stop;
};
