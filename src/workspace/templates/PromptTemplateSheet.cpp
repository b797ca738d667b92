/*
 * Runs one opening of the template sheet. start() reads the index and then the shown category's
 * templates, and selectCategory() reads the others as they are picked. The library holds the
 * futures and m_templates the finished lists, while the getters compute their values afresh from
 * the members. One changed() signal serves all the properties, so it follows each change of that
 * state.
 */
#include "PromptTemplateSheet.h"

#include "FlowGroup.h"
#include "Logging.h"
#include "TemplateMasonry.h"

#include <qcoro/qcorofuture.h>

PromptTemplateSheet::PromptTemplateSheet(QObject *parent) : QObject(parent) {}

// Has to come before start(), which hands the root to the library it makes; a later change does
// not reach that library.
void PromptTemplateSheet::setRoot(const QString &root)
{
    if (root == m_root)
        return;
    m_root = root;
    Q_EMIT changed();
}

QString PromptTemplateSheet::statusText() const
{
    switch (m_status) {
    case Status::Failed:
        return QStringLiteral("模板资源读取失败，请稍后再试。");
    case Status::Empty:
        return QStringLiteral("当前没有可用模板。");
    default:
        return {};
    }
}

QStringList PromptTemplateSheet::categoryTitles() const
{
    QStringList titles;
    for (const auto &category : m_categories)
        titles << category.title;
    return titles;
}

int PromptTemplateSheet::selectedCategoryIndex() const
{
    // The empty list is handled apart because std::clamp needs a lower bound no greater than the
    // upper, which would be -1 here.
    return m_categories.isEmpty() ? 0 : std::clamp(m_selected, 0, int(m_categories.size()) - 1);
}

std::optional<PromptTemplateCategory> PromptTemplateSheet::shownCategory() const
{
    if (m_categories.isEmpty())
        return std::nullopt;
    return m_categories[selectedCategoryIndex()];
}

QString PromptTemplateSheet::heading() const
{
    const auto category = shownCategory();
    if (!category)
        return {};
    return QStringLiteral("%1 · 共 %2 个模板").arg(category->title).arg(templateItems().size());
}

QString PromptTemplateSheet::position() const
{
    if (m_categories.isEmpty())
        return {};
    return QStringLiteral("%1/%2").arg(selectedCategoryIndex() + 1).arg(m_categories.size());
}

QString PromptTemplateSheet::description() const
{
    const auto category = shownCategory();
    return category ? category->description : QString();
}

bool PromptTemplateSheet::templatesLoading() const
{
    const auto category = shownCategory();
    // Loading means there is no entry yet. A failed read also stores an (empty) list, which ends
    // this state.
    return category && !m_templates.contains(category->file);
}

QList<PromptTemplateItem> PromptTemplateSheet::templateItems() const
{
    const auto category = shownCategory();
    return category ? m_templates.value(category->file) : QList<PromptTemplateItem>{};
}

QVariantList PromptTemplateSheet::templates() const
{
    QVariantList cards;
    for (const PromptTemplateItem &item : templateItems()) {
        QVariantMap card{{QStringLiteral("title"), item.title},
                         {QStringLiteral("text"), item.cardText()},
                         {QStringLiteral("prompt"), item.prompt}};
        // An absent value leaves its key out of the card, so a view can tell it from an empty
        // string.
        if (item.coverUrl)
            card.insert(QStringLiteral("coverUrl"), *item.coverUrl);
        if (item.source)
            card.insert(QStringLiteral("source"), *item.source);
        cards.append(card);
    }
    return cards;
}

void PromptTemplateSheet::start()
{
    // The library's existence marks that start() has already run.
    if (m_library)
        return;
    m_library = std::make_unique<PromptTemplateLibrary>(m_root);
    fireAndForget(loadIndex(), lcUi());
}

QCoro::Task<> PromptTemplateSheet::loadIndex()
{
    QList<PromptTemplateCategory> categories;
    bool failed = false;
    try {
        categories = co_await m_lifetime.guard(m_library->loadCategories());
    } catch (const std::exception &) {
        failed = true;
    }
    m_categories = std::move(categories);
    // `categories` is empty after a failure too, so `failed` is tested first; otherwise a failed
    // read would show as Empty.
    m_status = failed ? Status::Failed : m_categories.isEmpty() ? Status::Empty : Status::Ready;
    Q_EMIT changed();
    if (const auto category = shownCategory())
        fireAndForget(loadTemplates(*category), lcUi());
}

void PromptTemplateSheet::selectCategory(int index)
{
    if (index < 0 || index >= m_categories.size())
        return;
    m_selected = index;
    // Emitted before the read, so the new heading shows at once, with a count of 0 if its file has
    // not been read yet.
    Q_EMIT changed();
    fireAndForget(loadTemplates(m_categories[index]), lcUi());
}

// Takes the category by value: the coroutine still needs it after the wait, when a reference into
// the caller's data might no longer hold.
QCoro::Task<> PromptTemplateSheet::loadTemplates(PromptTemplateCategory category)
{
    if (m_templates.contains(category.file))
        co_return;
    QList<PromptTemplateItem> items;
    try {
        items = co_await m_lifetime.guard(m_library->loadTemplatesFor(category));
    } catch (const std::exception &) {
        // A failed category shows an empty grid; the library remembers the failure for this opening.
    }
    // Stored under its own file rather than as the current list, so a read that ends after another
    // category was picked does not replace what is shown.
    m_templates.insert(category.file, std::move(items));
    Q_EMIT changed();
}

QVariantList PromptTemplateSheet::columns(double width, int count)
{
    QVariantList result;
    const auto columns = TemplateMasonry::distribute(count, TemplateMasonry::columnCountFor(width));
    for (const QList<int> &column : columns) {
        QVariantList indices;
        for (int index : column)
            indices.append(index);
        result.append(QVariant(indices));
    }
    return result;
}

double PromptTemplateSheet::columnWidth(double width) const
{
    // Takes its column count from the same call as columns(), so the two agree for the same
    // `width`.
    return TemplateMasonry::columnWidth(width, TemplateMasonry::columnCountFor(width));
}

double PromptTemplateSheet::stripScrollTarget(double current, int direction, double contentWidth,
                                              double viewWidth)
{
    // Content narrower than the view gives a maximum of 0, so the strip stays at the start. With
    // content 1000 and view 600 the maximum is 400: a step right from 300 stops at 400 instead of
    // 520, and a step left from 100 stops at 0. A `direction` of 0 counts as right.
    const double maximum = std::max(0.0, contentWidth - viewWidth);
    return std::clamp(current + (direction < 0 ? -kArrowScrollStep : kArrowScrollStep), 0.0, maximum);
}
