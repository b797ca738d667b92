#pragma once

#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>

/// The prompt template library as the workspace uses it: a picked prompt replaces the draft's text.
class TemplateController : public QObject
{
    Q_OBJECT

public:
    explicit TemplateController(WorkspaceParts parts, QObject *parent = nullptr);

    /// Shows the library; a picked, non-empty prompt replaces the composer text, caret at its end.
    Q_INVOKABLE void openLibrary();

private:
    QCoro::Task<> pickFlow();

    WorkspaceParts m_parts;
    Lifetime m_lifetime; // last: destroyed first
};
