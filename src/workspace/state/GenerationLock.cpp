#include "GenerationLock.h"

#include "WorkspaceDialogs.h"

GenerationLock::GenerationLock(WorkspaceDialogs &dialogs, QObject *parent)
    : QObject(parent), m_dialogs(dialogs)
{}

void GenerationLock::begin(GenerationStop stop)
{
    // An edit's request takes over from its preparation: a stop asked for meanwhile stops the request.
    if (m_sending && m_stop.isStopped())
        stop.stop();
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
