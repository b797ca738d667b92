// The prompt template library as the workspace uses it: a picked prompt replaces the composer text.
#include "ChatWorkspace.h"

#include "WorkspaceDialogs.h"

void ChatWorkspace::openPromptTemplateLibrary()
{
    m_flows.start(promptTemplateFlow());
}

QCoro::Task<> ChatWorkspace::promptTemplateFlow()
{
    const std::optional<QString> picked = co_await m_lifetime.guard(m_dialogs.pickPromptTemplate());
    // Also while a generation runs: the field is disabled then, but its text is still replaced.
    if (!picked || picked->isEmpty())
        co_return;
    setComposerText(*picked);
    Q_EMIT composerTextReplaced();
}
