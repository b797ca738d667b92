#pragma once

#include "GenerationJob.h"
#include "GenerationStop.h"
#include "WorkHold.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class WorkspaceDialogs;

/// The workspace's one rule shared by every feature: one generation or edit at a time, and session actions
/// refused meanwhile; while all local data is being cleared, nothing else runs.
///
/// Work takes the lock by holding a value of it (a WorkHold, a GenerationJob) for as long as it runs; the
/// lock's state is what those values say, never a flag switched by hand. A feature asks refuse() before it
/// acts; the running job can be stopped from anywhere (the stop button, Escape, the exit question).
class GenerationLock : public QObject
{
    Q_OBJECT
    /// A generation or edit runs (or the store is being replaced): the composer shows it busy.
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
    Q_PROPERTY(bool isClearing READ isClearing NOTIFY clearingChanged)

public:
    /// What a hold keeps from the others.
    enum class Hold {
        /// From the press of an action until its job starts (the prompt being stored, a question asked):
        /// other actions are refused; the workspace shows nothing running.
        preparing,
        /// Work that is no generation but refuses the others and shows the workspace busy (a restore).
        busy,
        /// All local data is being cleared: what was shown is gone from the screen, and every action waits.
        clearing,
    };

    explicit GenerationLock(WorkspaceDialogs &dialogs, QObject *parent = nullptr);

    /// Takes the lock for the life of the value returned.
    [[nodiscard]] WorkHold hold(Hold kind);
    /// Starts a running job, taking over `preparation` (a preparing hold of this lock) without letting go in
    /// between.
    [[nodiscard]] GenerationJob start(WorkHold preparation = {});

    bool isSending() const;
    bool isClearing() const;
    /// Stops the most recent running job, if any: its request ends at once as stopped.
    Q_INVOKABLE void stop();
    /// True, after telling the user, while work holds the lock: "当前正在生成图片，请稍后再{verb}。", or
    /// while all local data is being cleared "正在清空本地数据，请稍后再{verb}。".
    bool refuse(const QString &verb) const;

Q_SIGNALS:
    void sendingChanged();
    void clearingChanged();

private:
    friend class WorkHold;
    /// One value holding the lock; a running job carries its stop.
    struct Holder
    {
        quint64 id = 0;
        Hold kind = Hold::preparing;
        std::optional<GenerationStop> stop;
    };
    quint64 add(Holder holder);
    void release(quint64 id);
    /// Emits the signals of what changed since `sending` and `clearing` were read.
    void announce(bool sending, bool clearing);

    WorkspaceDialogs &m_dialogs;
    QList<Holder> m_holders;
    quint64 m_lastId = 0;
};
