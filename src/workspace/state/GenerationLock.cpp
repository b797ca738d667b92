#include "GenerationLock.h"

#include "WorkspaceDialogs.h"

GenerationLock::GenerationLock(WorkspaceDialogs &dialogs, QObject *parent)
    : QObject(parent), m_dialogs(dialogs)
{}

void GenerationLock::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    Q_EMIT sendingChanged();
}

bool GenerationLock::refuse(const QString &verb) const
{
    if (!m_sending && !m_storingPrompt)
        return false;
    m_dialogs.showNotice(QStringLiteral("当前正在生成图片，请稍后再%1。").arg(verb));
    return true;
}
