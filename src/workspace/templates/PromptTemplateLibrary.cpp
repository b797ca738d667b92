/*
 * Hands out the category index and the template lists as futures whose reading and decoding run on
 * the thread pool. A future is stored as soon as its read starts, so requests made meanwhile share
 * it.
 */
#include "PromptTemplateLibrary.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("无法读取模板文件：%1").arg(path));
    return file.readAll();
}

} // namespace

PromptTemplateLibrary::PromptTemplateLibrary(QString root) : m_root(std::move(root)) {}

QFuture<QList<PromptTemplateCategory>> PromptTemplateLibrary::loadCategories()
{
    if (!m_categories) {
        const QString path = QDir(m_root).filePath(kIndexPath);
        // The lambda copies the path and touches no member, so it does not depend on this object
        // while it runs. A Failure it throws reaches whoever waits on the future.
        m_categories = QtConcurrent::run([path] { return PromptTemplateFiles::decodeIndex(readFile(path)); });
    }
    return *m_categories;
}

QFuture<QList<PromptTemplateItem>>
PromptTemplateLibrary::loadTemplatesFor(const PromptTemplateCategory &category)
{
    // Keyed by file, so categories naming the same file share one read.
    const auto cached = m_templateCache.constFind(category.file);
    if (cached != m_templateCache.constEnd())
        return *cached;
    const QString path = QDir(m_root).filePath(category.file);
    auto pending = QtConcurrent::run([path] { return PromptTemplateFiles::decodeTemplates(readFile(path)); });
    m_templateCache.insert(category.file, pending);
    return pending;
}
