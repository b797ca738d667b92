#pragma once

#include "GenerationJob.h"
#include "GenerationStop.h"
#include "WorkHold.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class GenerationQueue;
class WorkspaceDialogs;

/// The workspace's one rule shared by every feature: generations and edits are jobs that run through the
/// queue, the later ones waiting there for their turn; while an action is being prepared, the store replaced
/// or all local data cleared, what would disturb it is refused.
///
/// Work takes the lock by holding a value of it (a WorkHold, a GenerationJob) for as long as it runs or
/// waits; the lock's state is what those values say, never a flag switched by hand. A feature asks refuse()
/// before it acts; the job that started last can be stopped from anywhere (the stop button, Escape).
class GenerationLock : public QObject
{
    Q_OBJECT
    /// A generation or edit runs or waits (or the store is being replaced): the composer offers the stop.
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
    /// An action is being prepared or the store replaced: what refuse() refuses is drawn faded.
    Q_PROPERTY(bool isPreparing READ isPreparing NOTIFY sendingChanged)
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

    /// The jobs' stops are reached through `queue`, which knows which of them run.
    GenerationLock(WorkspaceDialogs &dialogs, GenerationQueue &queue, QObject *parent = nullptr);

    /// Takes the lock for the life of the value returned.
    [[nodiscard]] WorkHold hold(Hold kind);
    /// Starts a running job, taking over `preparation` (a preparing hold of this lock) without letting go in
    /// between.
    [[nodiscard]] GenerationJob start(WorkHold preparation = {});

    bool isSending() const;
    bool isPreparing() const;
    bool isClearing() const;
    /// Stops the job that started last among those running, if any: its request ends at once as stopped.
    Q_INVOKABLE void stop();
    /// True, after telling the user, while an action is being prepared or the store replaced:
    /// "当前正在生成图片， 请稍后再{verb}。", or while all local data is being cleared
    /// "正在清空本地数据，请稍后再{verb}。". Jobs that run or wait refuse nothing: the next one joins the
    /// queue.
    bool refuse(const QString &verb) const;
    /// refuse(), and also while any job runs or waits: for what replaces the whole store.
    bool refuseWhileGenerating(const QString &verb) const;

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
    /// What the properties said at one moment.
    struct Shown
    {
        bool sending = false;
        bool preparing = false;
        bool clearing = false;
    };
    Shown shown() const { return {isSending(), isPreparing(), isClearing()}; }
    quint64 add(Holder holder);
    void release(quint64 id);
    /// Emits the signals of what changed since `before`.
    void announce(Shown before);

    WorkspaceDialogs &m_dialogs;
    GenerationQueue &m_queue;
    QList<Holder> m_holders;
    quint64 m_lastId = 0;
};
