#include "GenerationLock.h"

#include "GenerationQueue.h"
#include "WorkspaceDialogs.h"

GenerationLock::GenerationLock(WorkspaceDialogs &dialogs, GenerationQueue &queue, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_queue(queue)
{
    connect(&queue, &GenerationQueue::jobsChanged, this, &GenerationLock::sendingChanged);
}

bool GenerationLock::isSending() const
{
    return m_sending || m_queue.rowCount() > 0;
}

void GenerationLock::begin(GenerationStop stop)
{
    m_stop = std::move(stop);
    m_sending = true;
    Q_EMIT sendingChanged();
}

void GenerationLock::end()
{
    m_sending = false;
    Q_EMIT sendingChanged();
}

void GenerationLock::stop()
{
    if (m_sending)
        m_stop.stop();
    else
        m_queue.stopLatest();
}

void GenerationLock::setClearing(bool clearing)
{
    if (clearing == m_clearing)
        return;
    m_clearing = clearing;
    Q_EMIT clearingChanged();
}

bool GenerationLock::refuse(const QString &verb) const
{
    if (m_clearing) {
        m_dialogs.showNotice(QStringLiteral("正在清空本地数据，请稍后再%1。").arg(verb));
        return true;
    }
    if (!m_sending && !m_storingPrompt)
        return false;
    m_dialogs.showNotice(QStringLiteral("当前正在生成图片，请稍后再%1。").arg(verb));
    return true;
}

bool GenerationLock::refuseWhileGenerating(const QString &verb) const
{
    if (refuse(verb))
        return true;
    if (m_queue.rowCount() == 0)
        return false;
    m_dialogs.showNotice(QStringLiteral("当前正在生成图片，请稍后再%1。").arg(verb));
    return true;
}
