#pragma once

#include "PromptTemplate.h"

#include <QFuture>
#include <QHash>

#include <optional>

/// The template files as one opening of the library sees them.
///
/// Each file is read and decoded on the thread pool at most once per library object, a failed read
/// included: later requests get the same pending (or finished, or failed) list.
class PromptTemplateLibrary
{
public:
    /// The application's own copies, bundled as resources.
    static inline const QString kBundledRoot = QStringLiteral(":/");
    static inline const QString kIndexPath = QStringLiteral("assets/prompt_templates/index.json");

    /// Reads the files below `root`; a category's "file" is taken relative to it, as given.
    explicit PromptTemplateLibrary(QString root = kBundledRoot);

    QFuture<QList<PromptTemplateCategory>> loadCategories();
    QFuture<QList<PromptTemplateItem>> loadTemplatesFor(const PromptTemplateCategory &category);

private:
    QString m_root;
    std::optional<QFuture<QList<PromptTemplateCategory>>> m_categories;
    QHash<QString, QFuture<QList<PromptTemplateItem>>> m_templateCache;
};
