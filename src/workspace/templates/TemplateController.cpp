#include "TemplateController.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "WorkspaceDialogs.h"

TemplateController::TemplateController(WorkspaceParts parts, QObject *parent)
    : QObject(parent), m_parts(parts)
{}

void TemplateController::openLibrary()
{
    m_parts.flows.start(pickFlow());
}

QCoro::Task<> TemplateController::pickFlow()
{
    const std::optional<QString> picked = co_await m_lifetime.guard(m_parts.dialogs.pickPromptTemplate());
    // Also while a generation runs: the field is disabled then, but its text is still replaced.
    if (picked && !picked->isEmpty())
        m_parts.draft.replaceText(*picked);
}
