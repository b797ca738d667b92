#include "GeneratedImageHistorySheet.h"

#include "ChatWorkspace.h"
#include "ComposerRules.h"
#include "ImageCache.h"
#include "ImageGenerationOptions.h"
#include "LocalStorageService.h"
#include "UsageTexts.h"

#include <qcoro/qcorofuture.h>

#include <cmath>

int HistoryCardModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size()) + (m_extraCell ? 1 : 0);
}

QHash<int, QByteArray> HistoryCardModel::roleNames() const
{
    return {
        {EntryIdRole, "entryId"},       {SessionIdRole, "sessionId"},   {SessionTitleRole, "sessionTitle"},
        {PromptTextRole, "promptText"}, {DetailTextRole, "detailText"}, {ImageSourceRole, "imageSource"},
        {SelectedRole, "selected"},     {ActionTextRole, "actionText"}, {ActionIconRole, "actionIcon"},
        {ExtraCellRole, "extraCell"},   {CostTextRole, "costText"}};
}

QVariant HistoryCardModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() > m_entries.size())
        return {};
    if (index.row() == m_entries.size())
        return role == ExtraCellRole ? QVariant(true) : QVariant();
    const GeneratedImageHistoryEntry &entry = m_entries[index.row()];
    switch (role) {
    case EntryIdRole:
        return entry.id;
    case SessionIdRole:
        return entry.sessionId;
    case SessionTitleRole:
        return entry.sessionTitle;
    case PromptTextRole:
        return promptText(entry);
    case DetailTextRole:
        return detailText(entry);
    case ImageSourceRole:
        return imageSource(entry);
    case SelectedRole:
        return m_selected.contains(entry.id);
    case ActionTextRole:
        if (!m_selectionMode)
            return QStringLiteral("打开会话");
        return m_selected.contains(entry.id) ? QStringLiteral("已选择") : QStringLiteral("选择");
    case ActionIconRole:
        if (!m_selectionMode)
            return QStringLiteral("↗");
        return m_selected.contains(entry.id) ? QStringLiteral("✓") : QStringLiteral("+");
    case ExtraCellRole:
        return false;
    case CostTextRole:
        return UsageTexts::costText(entry.usage, *m_prices);
    default:
        return {};
    }
}

QString HistoryCardModel::promptText(const GeneratedImageHistoryEntry &entry)
{
    return entry.messageText.trimmed().isEmpty() ? QStringLiteral("无文本提示词") : entry.messageText;
}

QString HistoryCardModel::detailText(const GeneratedImageHistoryEntry &entry)
{
    return QStringLiteral("%1 · %2 · %3")
        .arg(ImageGenerationOptions::displaySizeLabel(entry.size.value_or(QStringLiteral("auto"))),
             ImageGenerationOptions::displayQualityLabel(entry.quality.value_or(QStringLiteral("auto"))),
             ComposerRules::formatTime(entry.createdAt));
}

QString HistoryCardModel::imageSource(const GeneratedImageHistoryEntry &entry)
{
    if (entry.hasStoredBytes)
        return ImageCache::sourceForStored(entry.id);
    return ImageCache::sourceForUrl(entry.asset.imageUrl().value_or(QString()));
}

void HistoryCardModel::setEntries(QList<GeneratedImageHistoryEntry> entries)
{
    const qsizetype shown = m_entries.size();
    bool extendsShown = entries.size() > shown;
    for (qsizetype i = 0; extendsShown && i < shown; ++i)
        extendsShown = entries[i].id == m_entries[i].id;
    if (extendsShown) {
        // An appended page keeps the cards on screen (and their decoded images) in place.
        beginInsertRows({}, int(shown), int(entries.size()) - 1); // before the extra cell
        m_entries = std::move(entries);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void HistoryCardModel::setExtraCell(bool shown)
{
    if (shown == m_extraCell)
        return;
    const int row = int(m_entries.size());
    if (shown)
        beginInsertRows({}, row, row);
    else
        beginRemoveRows({}, row, row);
    m_extraCell = shown;
    if (shown)
        endInsertRows();
    else
        endRemoveRows();
}

void HistoryCardModel::setSelection(const QSet<qint64> &selected, bool selectionMode)
{
    const bool modeChanged = selectionMode != m_selectionMode;
    const QSet<qint64> changed = (selected - m_selected) + (m_selected - selected);
    m_selected = selected;
    m_selectionMode = selectionMode;
    const QList<int> roles{SelectedRole, ActionTextRole, ActionIconRole};
    if (modeChanged && !m_entries.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), roles);
        return;
    }
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (changed.contains(m_entries[row].id))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), roles);
    }
}

GeneratedImageHistorySheet::GeneratedImageHistorySheet(ChatWorkspace &workspace, LocalStorageService &storage,
                                                       QObject *parent)
    : QObject(parent), m_workspace(workspace), m_storage(storage)
{
    m_cards.setPrices(m_workspace.prices());
    // The open sheet follows the workspace: new entries, the loading flag, deletions and reloads.
    connect(&m_workspace, &ChatWorkspace::historyChanged, this, [this] {
        if (isSearching())
            searchAgain();
        else
            refresh();
    });
    connect(&m_workspace, &ChatWorkspace::stateChanged, this, &GeneratedImageHistorySheet::refreshFlags);
    refresh();
}

void GeneratedImageHistorySheet::refreshFlags()
{
    m_cards.setExtraCell(hasExtraCell());
    Q_EMIT changed();
}

GeneratedImageHistorySheet::~GeneratedImageHistorySheet() = default;

void GeneratedImageHistorySheet::refresh()
{
    m_cards.setEntries(isSearching() ? m_found : m_workspace.generatedImageHistory());
    refreshFlags();
}

QString GeneratedImageHistorySheet::countText() const
{
    return QStringLiteral("%1%2 张")
        .arg(m_cards.entries().size())
        .arg(hasMore() ? QStringLiteral("+") : QString());
}

QString GeneratedImageHistorySheet::selectButtonText() const
{
    return m_selectionMode ? QStringLiteral("取消选择") : QStringLiteral("选择删除");
}

bool GeneratedImageHistorySheet::selectButtonEnabled() const
{
    return !isEmpty();
}

QString GeneratedImageHistorySheet::deleteButtonText() const
{
    return m_selected.isEmpty() ? QStringLiteral("删除") : QStringLiteral("删除 %1").arg(m_selected.size());
}

bool GeneratedImageHistorySheet::deleteEnabled() const
{
    return !m_selected.isEmpty() && !m_deleting;
}

bool GeneratedImageHistorySheet::hasMore() const
{
    return isSearching() ? m_foundHasMore : m_workspace.hasMoreHistory();
}

bool GeneratedImageHistorySheet::loadingMore() const
{
    return isSearching() ? m_searchRunning && !m_found.isEmpty() : m_workspace.isLoadingMoreHistory();
}

bool GeneratedImageHistorySheet::hasExtraCell() const
{
    return hasMore() || loadingMore();
}

QString GeneratedImageHistorySheet::emptyText() const
{
    if (!isSearching())
        return QStringLiteral("还没有 AI 生图历史");
    return m_searchRunning ? QStringLiteral("正在搜索...") : QStringLiteral("没有找到包含这些文字的图片");
}

void GeneratedImageHistorySheet::updateSelection(QSet<qint64> selected)
{
    m_selected = std::move(selected);
    m_cards.setSelection(m_selected, m_selectionMode);
    Q_EMIT changed();
}

void GeneratedImageHistorySheet::toggleSelectionMode()
{
    m_selectionMode = !m_selectionMode;
    updateSelection(m_selectionMode ? m_selected : QSet<qint64>());
}

void GeneratedImageHistorySheet::toggleEntrySelection(qint64 id)
{
    QSet<qint64> selected = m_selected;
    if (!selected.remove(id))
        selected.insert(id);
    updateSelection(std::move(selected));
}

void GeneratedImageHistorySheet::handleDeleteSelected()
{
    if (m_selected.isEmpty() || m_deleting)
        return;
    m_deleting = true;
    Q_EMIT changed();
    deleteSelectedFlow(m_selected.values());
}

QCoro::Task<> GeneratedImageHistorySheet::deleteSelectedFlow(QList<qint64> ids)
{
    const auto alive = m_lifetime.token();
    const bool deletedOrDeclined = co_await m_workspace.deleteGeneratedImageHistoryEntries(std::move(ids));
    if (!alive || m_closed)
        co_return;
    m_deleting = false;
    if (deletedOrDeclined) {
        m_selectionMode = false;
        updateSelection({});
    } else {
        refreshFlags(); // the error dialog is shown; selection mode and selection stay
    }
}

void GeneratedImageHistorySheet::loadMore()
{
    if (!isSearching()) {
        m_workspace.loadMoreGeneratedImageHistory();
        return;
    }
    if (m_searchRunning || !m_foundHasMore)
        return;
    searchFlow(m_searchText, LocalStorageService::kHistoryPageSize, int(m_found.size()), true);
}

void GeneratedImageHistorySheet::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    const bool wasSearching = isSearching();
    m_searchText = text;
    if (isSearching()) {
        m_found.clear();
        m_foundHasMore = false;
        searchFlow(m_searchText, LocalStorageService::kHistoryPageSize, 0, false);
    } else {
        ++m_searchGeneration; // an answer still on its way is dropped
        m_searchRunning = false;
        m_found.clear();
    }
    if (wasSearching || isSearching())
        refresh();
}

void GeneratedImageHistorySheet::searchAgain()
{
    // As many matches as are shown, at least a page, so a refresh keeps the reader's place.
    const int limit = std::max(LocalStorageService::kHistoryPageSize, int(m_found.size()));
    searchFlow(m_searchText, limit, 0, false);
}

QCoro::Task<> GeneratedImageHistorySheet::searchFlow(QString query, int limit, int offset, bool append)
{
    const auto alive = m_lifetime.token();
    const int generation = ++m_searchGeneration;
    LocalStorageService &storage = m_storage;
    m_searchRunning = true;
    refreshFlags();
    QList<GeneratedImageHistoryEntry> page;
    bool failed = false;
    try {
        page = co_await storage.searchGeneratedImageHistory(query, limit, offset);
    } catch (...) {
        failed = true;
    }
    if (!alive || generation != m_searchGeneration)
        co_return;
    m_searchRunning = false;
    if (!failed) {
        m_foundHasMore = page.size() == limit;
        if (append)
            m_found.append(page);
        else
            m_found = std::move(page);
    }
    refresh();
}

void GeneratedImageHistorySheet::openSession(qint64 sessionId)
{
    close();
    m_workspace.openSession(sessionId);
}

void GeneratedImageHistorySheet::close()
{
    m_closed = true;
    Q_EMIT closeRequested();
}

int GeneratedImageHistorySheet::columnCount(double width)
{
    return std::max(1, int(std::ceil((width + kSpacing) / (kMaxCardWidth + kSpacing))));
}

double GeneratedImageHistorySheet::cardWidth(double width)
{
    const int columns = columnCount(width);
    return std::min(kMaxCardWidth, (width - kSpacing * (columns - 1)) / columns);
}
