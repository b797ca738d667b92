/*
 * Tracks who currently occupies the workspace as a list of holders, and derives sending, preparing
 * and clearing from it. A holder with a stop is a generation job; one without is a preparation or
 * another hold. Each change takes the state before and passes it to announce(), which emits only
 * for real differences.
 */
#include "GenerationLock.h"

#include "GenerationQueue.h"
#include "WorkspaceDialogs.h"

GenerationLock::GenerationLock(WorkspaceDialogs &dialogs, GenerationQueue &queue, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_queue(queue)
{}

WorkHold GenerationLock::hold(Hold kind)
{
    return WorkHold(*this, add({.kind = kind}));
}

// Turns a preparation into a job by giving its holder a stop, which keeps its id and place in the
// order. An empty hold, or one from another lock, gets a new holder instead.
GenerationJob GenerationLock::start(WorkHold preparation)
{
    const GenerationStop stop;
    const Shown before = shown();
    quint64 id = 0;
    if (preparation.m_lock == this) {
        for (Holder &holder : m_holders) {
            if (holder.id == preparation.m_id) {
                holder.stop = stop;
                // Zeroes the given hold's id, since the returned job's hold now owns this holder;
                // two owners would release it twice. Zero means no holder.
                id = std::exchange(preparation.m_id, 0);
                break;
            }
        }
    }
    if (id == 0)
        id = add({.stop = stop});
    announce(before);
    return GenerationJob(WorkHold(*this, id), stop);
}

// Ids rise and holders are appended, so the list stays in starting order, which stop() relies on.
quint64 GenerationLock::add(Holder holder)
{
    const Shown before = shown();
    holder.id = ++m_lastId;
    m_holders.append(std::move(holder));
    announce(before);
    return m_lastId;
}

void GenerationLock::release(quint64 id)
{
    const Shown before = shown();
    m_holders.removeIf([id](const Holder &holder) { return holder.id == id; });
    announce(before);
}

void GenerationLock::announce(Shown before)
{
    // A prepared action changes isPreparing alone, which the views draw too (the faded retry).
    if (before.sending != isSending() || before.preparing != isPreparing())
        Q_EMIT sendingChanged();
    if (before.clearing != isClearing())
        Q_EMIT clearingChanged();
}

bool GenerationLock::isSending() const
{
    return std::any_of(m_holders.cbegin(), m_holders.cend(),
                       [](const Holder &holder) { return holder.stop || holder.kind == Hold::busy; });
}

bool GenerationLock::isPreparing() const
{
    return std::any_of(m_holders.cbegin(), m_holders.cend(),
                       [](const Holder &holder) { return !holder.stop && holder.kind != Hold::clearing; });
}

bool GenerationLock::isClearing() const
{
    return std::any_of(m_holders.cbegin(), m_holders.cend(),
                       [](const Holder &holder) { return holder.kind == Hold::clearing; });
}

// With jobs 1 and 2 running and 3 waiting, job 2 is stopped. If all are waiting, nothing happens.
void GenerationLock::stop()
{
    // Jobs are held in the order they began, and run in that order: the last one that is not waiting for its
    // turn (one still being prepared, as an edit reading its source, is not in the queue yet).
    for (auto holder = m_holders.crbegin(); holder != m_holders.crend(); ++holder) {
        if (!holder->stop)
            continue;
        const GenerationQueue::Job *job = m_queue.find(holder->id);
        if (!job) {
            holder->stop->stop();
            return;
        }
        if (job->state != GenerationQueue::State::waiting) {
            m_queue.stop(holder->id);
            return;
        }
    }
}

// True means the notice was shown and the caller must give up. Jobs already started do not refuse.
bool GenerationLock::refuse(const QString &verb) const
{
    if (isClearing()) {
        m_dialogs.showNotice(QStringLiteral("正在清空本地数据，请稍后再%1。").arg(verb));
        return true;
    }
    if (!isPreparing())
        return false;
    m_dialogs.showNotice(QStringLiteral("当前正在生成图片，请稍后再%1。").arg(verb));
    return true;
}

bool GenerationLock::refuseWhileGenerating(const QString &verb) const
{
    if (refuse(verb))
        return true;
    // Stricter than refuse(): any remaining holder, including a started or waiting job, blocks the
    // action.
    if (m_holders.isEmpty())
        return false;
    m_dialogs.showNotice(QStringLiteral("当前正在生成图片，请稍后再%1。").arg(verb));
    return true;
}
