/*
 * Feeds a grid of history cards from one of two sources: the workspace's list, or the matches of a
 * search or family that narrowFlow() reads from storage. refresh() passes the current source to
 * the card model, which turns the difference into row changes, and then updates the extra cell and
 * emits changed(), on which the header's texts depend. A generation counter lets only the latest
 * narrowed query deliver its answer. Deleting and loading more of the full history go through the
 * HistoryController. Closing takes two steps, a request to the view and then close() from it.
 */
#include "GeneratedImageHistorySheet.h"

#include "FlowGroup.h"
#include "HistoryController.h"
#include "HistoryList.h"
#include "ImageCache.h"
#include "ImageGenerationOptions.h"
#include "LocalStorageService.h"
#include "Logging.h"
#include "UsageTexts.h"

#include <qcoro/qcorofuture.h>

#include <cmath>

// The extra cell counts as a row behind the entries: three entries with it make four rows. A valid
// parent has no rows, as the model is flat.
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
    // The row just past the entries is the extra cell. It answers only its own role, so it must be
    // caught before m_entries is indexed.
    if (index.row() == m_entries.size())
        return role == ExtraCellRole ? QVariant(true) : QVariant();
    const GeneratedImageHistoryEntry &entry = m_entries[index.row()];
    // Roles that depend on the selection are answered here and the rest in entryData(), which lets
    // sameCard() compare entries without regard to the selection.
    switch (role) {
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
    default:
        return entryData(entry, role);
    }
}

QVariant HistoryCardModel::entryData(const GeneratedImageHistoryEntry &entry, int role) const
{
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
    case CostTextRole:
        return UsageTexts::imageCostText(entry.usage, *m_prices, entry.imagesInAnswer);
    default:
        return {};
    }
}

// Compares what the cards show, not the entries' fields, so a change that no card displays causes
// no repaint. A role added to entryData() must be listed here too, or its changes will not reach
// the view.
bool HistoryCardModel::sameCard(const GeneratedImageHistoryEntry &a,
                                const GeneratedImageHistoryEntry &b) const
{
    for (const int role : {EntryIdRole, SessionIdRole, SessionTitleRole, PromptTextRole, DetailTextRole,
                           ImageSourceRole, CostTextRole}) {
        if (entryData(a, role) != entryData(b, role))
            return false;
    }
    return true;
}

QString HistoryCardModel::promptText(const GeneratedImageHistoryEntry &entry)
{
    return entry.prompt.trimmed().isEmpty() ? QStringLiteral("无文本提示词") : entry.prompt;
}

QString HistoryCardModel::detailText(const GeneratedImageHistoryEntry &entry)
{
    // The picture's real size wins over the size asked for: with a pixelSize of "1024x1536" and a
    // size of "auto", the label is made from "1024x1536".
    return QStringLiteral("%1 · %2 · %3")
        .arg(ImageGenerationOptions::displaySizeLabel(
                 entry.pixelSize.value_or(entry.size.value_or(QStringLiteral("auto")))),
             ImageGenerationOptions::displayQualityLabel(entry.quality.value_or(QStringLiteral("auto"))),
             entry.createdAt.toShortText());
}

QString HistoryCardModel::imageSource(const GeneratedImageHistoryEntry &entry)
{
    if (entry.hasStoredBytes)
        return ImageCache::sourceForStored(entry.id);
    return ImageCache::sourceForUrl(entry.asset.imageUrl().value_or(QString()));
}

// Works in passes: drop what is gone, then walk the new order, inserting, moving and updating.
// From A, B, C to C, D, A: B is removed, C moves to row 0, D is inserted at row 1, and A is
// already in place at row 2.
void HistoryCardModel::setEntries(QList<GeneratedImageHistoryEntry> entries)
{
    // One card per image: an id listed twice keeps its first place.
    QSet<qint64> wanted;
    entries.removeIf([&wanted](const GeneratedImageHistoryEntry &entry) {
        if (wanted.contains(entry.id))
            return true;
        wanted.insert(entry.id);
        return false;
    });

    // Entries gone from the list leave, a run of rows at a time, from the bottom up.
    for (qsizetype last = m_entries.size() - 1; last >= 0; --last) {
        if (wanted.contains(m_entries[last].id))
            continue;
        // Extends the run upwards while the entry above is gone too: with rows 1 and 2 gone, last
        // is 2, first becomes 1, and one removal covers both. Rows above the run keep their
        // numbers, so the walk can go on from there.
        qsizetype first = last;
        while (first > 0 && !wanted.contains(m_entries[first - 1].id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_entries.remove(first, last - first + 1);
        endRemoveRows();
        last = first;
    }

    // Every entry left is in the new list: walk it, so that row i comes to hold entries[i].
    QSet<qint64> shown;
    for (const auto &entry : std::as_const(m_entries))
        shown.insert(entry.id);
    // Before step i, rows 0 to i-1 already hold the first i new entries. The walk depends on this
    // and on the ids being unique.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!shown.contains(entries[i].id)) {
            qsizetype last = i; // new entries arrive a run at a time, before the extra cell
            while (last + 1 < entries.size() && !shown.contains(entries[last + 1].id))
                ++last;
            beginInsertRows({}, int(i), int(last));
            for (qsizetype row = i; row <= last; ++row)
                m_entries.insert(row, std::move(entries[row]));
            endInsertRows();
            i = last;
            continue;
        }
        if (m_entries[i].id != entries[i].id) {
            qsizetype from = i + 1;
            // Needs no bound: the id is among the shown ones and the rows above i are settled, so
            // it must lie further down.
            while (m_entries[from].id != entries[i].id)
                ++from;
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_entries.move(from, i);
            endMoveRows();
        }
        // Must be worked out before the next line, which moves the new entry away.
        const bool changed = !sameCard(m_entries[i], entries[i]);
        m_entries[i] = std::move(entries[i]); // also when the card stays: the entry's position may differ
        if (changed)
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

void HistoryCardModel::setExtraCell(bool shown)
{
    if (shown == m_extraCell)
        return;
    // The same row number serves both cases, since the extra cell sits right after the last entry.
    const int row = int(m_entries.size());
    if (shown)
        beginInsertRows({}, row, row);
    else
        beginRemoveRows({}, row, row);
    // Has to change between the begin and end calls, because rowCount() reads it.
    m_extraCell = shown;
    if (shown)
        endInsertRows();
    else
        endRemoveRows();
}

void HistoryCardModel::setSelection(const QSet<qint64> &selected, bool selectionMode)
{
    const bool modeChanged = selectionMode != m_selectionMode;
    // The ids whose state flips: going from {1, 2} to {2, 3} gives {1, 3}.
    const QSet<qint64> changed = (selected - m_selected) + (m_selected - selected);
    m_selected = selected;
    m_selectionMode = selectionMode;
    const QList<int> roles{SelectedRole, ActionTextRole, ActionIconRole};
    // A change of mode alters the button of every card, so one signal covers all entries. An empty
    // list has no last row to name and is left out.
    if (modeChanged && !m_entries.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), roles);
        return;
    }
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (changed.contains(m_entries[row].id))
            Q_EMIT dataChanged(index(int(row)), index(int(row)), roles);
    }
}

GeneratedImageHistorySheet::GeneratedImageHistorySheet(HistoryList &list, HistoryController &actions,
                                                       const ImagePriceTable &prices,
                                                       LocalStorageService &storage, QObject *parent)
    : QObject(parent), m_list(list), m_actions(actions), m_storage(storage)
{
    m_cards.setPrices(prices);
    // The open sheet follows the workspace: new entries, the loading flag, deletions and reloads.
    connect(&m_list, &HistoryList::entriesChanged, this, [this] {
        if (isNarrowed())
            searchAgain();
        else
            refresh();
    });
    connect(&m_list, &HistoryList::stateChanged, this, &GeneratedImageHistorySheet::refreshFlags);
    refresh();
}

// The extra cell depends on hasMore() and loadingMore(), so this must run after either may have
// changed. The cell is settled before changed() makes the view read the properties.
void GeneratedImageHistorySheet::refreshFlags()
{
    m_cards.setExtraCell(hasExtraCell());
    Q_EMIT changed();
}

GeneratedImageHistorySheet::~GeneratedImageHistorySheet() = default;

// The cards are replaced first, since the count, the empty state and the shown selection are all
// read from them once changed() is emitted.
void GeneratedImageHistorySheet::refresh()
{
    m_cards.setEntries(isNarrowed() ? m_found : m_list.entries());
    refreshFlags();
}

QString GeneratedImageHistorySheet::countText() const
{
    // The plus sign says that only a part is loaded: 60 cards with more to come read "60+ 张".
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

QSet<qint64> GeneratedImageHistorySheet::shownSelection() const
{
    QSet<qint64> shown;
    for (const auto &entry : m_cards.entries()) {
        if (m_selected.contains(entry.id))
            shown.insert(entry.id);
    }
    return shown;
}

// The ids come out of a set, so their order is not that of the grid. With nothing shown selected,
// no export is requested.
void GeneratedImageHistorySheet::exportSelected(const QUrl &folder)
{
    QVariantList ids;
    for (const qint64 id : shownSelection())
        ids.append(id);
    if (!ids.isEmpty())
        Q_EMIT exportRequested(ids, folder);
}

QString GeneratedImageHistorySheet::deleteButtonText() const
{
    const qsizetype count = shownSelection().size();
    return count == 0 ? QStringLiteral("删除") : QStringLiteral("删除 %1").arg(count);
}

bool GeneratedImageHistorySheet::deleteEnabled() const
{
    return !shownSelection().isEmpty() && !m_deleting;
}

bool GeneratedImageHistorySheet::hasMore() const
{
    return isNarrowed() ? m_foundHasMore : m_list.hasMore();
}

bool GeneratedImageHistorySheet::loadingMore() const
{
    // A first search with no matches yet does not count as loading more; emptyText() reports it
    // instead.
    return isNarrowed() ? m_searchRunning && !m_found.isEmpty() : m_list.isLoadingMore();
}

bool GeneratedImageHistorySheet::hasExtraCell() const
{
    return hasMore() || loadingMore();
}

QString GeneratedImageHistorySheet::emptyText() const
{
    // The family comes first because isSearching() is false while one is shown, and the text for
    // an empty history would be given.
    if (showingFamily())
        return m_searchRunning ? QStringLiteral("正在读取谱系...")
                               : QStringLiteral("这张图片的谱系中已没有图片");
    if (!isSearching())
        return QStringLiteral("还没有 AI 生图历史");
    return m_searchRunning ? QStringLiteral("正在搜索...") : QStringLiteral("没有找到包含这些文字的图片");
}

// Passes the mode along with the selection, so callers set m_selectionMode before they call this.
void GeneratedImageHistorySheet::updateSelection(QSet<qint64> selected)
{
    m_selected = std::move(selected);
    m_cards.setSelection(m_selected, m_selectionMode);
    Q_EMIT changed();
}

// Leaving selection mode drops the whole selection, including entries a search hides.
void GeneratedImageHistorySheet::toggleSelectionMode()
{
    m_selectionMode = !m_selectionMode;
    updateSelection(m_selectionMode ? m_selected : QSet<qint64>());
}

void GeneratedImageHistorySheet::toggleEntrySelection(qint64 id)
{
    QSet<qint64> selected = m_selected;
    // remove() gives false when the id was not selected, which is the case where it has to be
    // added.
    if (!selected.remove(id))
        selected.insert(id);
    updateSelection(std::move(selected));
}

void GeneratedImageHistorySheet::handleDeleteSelected()
{
    // Only what the user sees selected is deleted: a search may hide some of the selection.
    const QSet<qint64> shown = shownSelection();
    if (shown.isEmpty() || m_deleting)
        return;
    // Stays set while the confirmation is open and the deletion runs, which keeps a second request
    // out.
    m_deleting = true;
    Q_EMIT changed();
    fireAndForget(deleteSelectedFlow(shown.values()), lcUi());
}

QCoro::Task<> GeneratedImageHistorySheet::deleteSelectedFlow(QList<qint64> ids)
{
    const bool deletedOrDeclined = co_await m_lifetime.guard(m_actions.deleteEntries(std::move(ids)));
    // A sheet that is closing keeps its cards and selection as they are while it disappears.
    if (m_closing)
        co_return;
    m_deleting = false;
    if (deletedOrDeclined) {
        m_selectionMode = false;
        // Also clears selected entries that a search was hiding and that were not deleted. Its
        // changed() signal announces the end of m_deleting as well.
        updateSelection({});
    } else {
        refreshFlags(); // the error dialog is shown; selection mode and selection stay
    }
}

void GeneratedImageHistorySheet::loadMore()
{
    if (!isNarrowed()) {
        m_actions.loadMore();
        return;
    }
    // A further query would raise the generation and so discard the page still on its way.
    if (m_searchRunning || !m_foundHasMore)
        return;
    fireAndForget(narrowFlow(LocalStorageService::kHistoryPageSize, true), lcUi());
}

void GeneratedImageHistorySheet::setSearchFirst(bool first)
{
    if (m_searchFirst == first)
        return;
    m_searchFirst = first;
    Q_EMIT changed();
}

void GeneratedImageHistorySheet::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    // Taken before the text changes: going from a search back to blank text must still refresh the
    // grid, although nothing is narrowed afterwards.
    const bool wasNarrowed = isNarrowed();
    m_searchText = text;
    // Words end a family and start a new query. Blank text ends a search and brings back the
    // history, but leaves a family that is being shown.
    if (isSearching()) {
        m_family.reset();
        // Has to come before the flow starts: it raises the generation, and doing so afterwards
        // would discard the new query's own answer.
        dropFound();
        fireAndForget(narrowFlow(LocalStorageService::kHistoryPageSize, false), lcUi());
    } else if (!showingFamily()) {
        dropFound();
    }
    if (wasNarrowed || isNarrowed())
        refresh();
}

// The words are cleared directly, without setSearchText(), so that the grid is not first refreshed
// with the whole history.
void GeneratedImageHistorySheet::showFamily(const StoredImageRef &image)
{
    m_searchText.clear();
    m_family = image;
    dropFound();
    fireAndForget(narrowFlow(LocalStorageService::kHistoryPageSize, false), lcUi());
    refresh();
}

void GeneratedImageHistorySheet::clearFamily()
{
    if (!m_family)
        return;
    m_family.reset();
    dropFound();
    refresh();
}

void GeneratedImageHistorySheet::dropFound()
{
    // Makes a query still running return without touching the list. Such a query no longer resets
    // the running flag, so that is done here.
    ++m_searchGeneration;
    m_searchRunning = false;
    m_found.clear();
    m_foundHasMore = false;
}

void GeneratedImageHistorySheet::searchAgain()
{
    // As many matches as are shown, at least a page, so a refresh keeps the reader's place.
    const int limit = std::max(LocalStorageService::kHistoryPageSize, int(m_found.size()));
    fireAndForget(narrowFlow(limit, false), lcUi());
}

// Runs one query for the family if there is one, else for the search words. The words, the family
// and the cursor are copied up front, because the members may change while the query waits.
QCoro::Task<> GeneratedImageHistorySheet::narrowFlow(int limit, bool append)
{
    const auto alive = m_lifetime.token();
    const QString query = m_searchText;
    const std::optional<StoredImageRef> family = m_family;
    // Each start takes a new number, so of several overlapping queries only the one started last
    // is applied.
    const int generation = ++m_searchGeneration;
    LocalStorageService &storage = m_storage;
    const std::optional<HistoryCursor> after =
        append && !m_found.isEmpty() ? std::optional(m_found.back().position) : std::nullopt;
    m_searchRunning = true;
    refreshFlags();
    QList<GeneratedImageHistoryEntry> page;
    bool failed = false;
    try {
        page = co_await alive.guard(family ? storage.loadImageFamilyHistory(*family, limit, after)
                                           : storage.searchGeneratedImageHistory(query, limit, after));
    } catch (const std::exception &) {
        // A failed query keeps the matches found so far and whether more follow; only the loading
        // state ends.
        failed = true;
    }
    // Leaves the running flag alone, since it now belongs to the newer query or was already reset
    // by dropFound().
    if (generation != m_searchGeneration)
        co_return;
    m_searchRunning = false;
    if (!failed) {
        // A page as long as the limit suggests that more follow; a shorter one is the last.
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
    requestClose();
    Q_EMIT sessionChosen(sessionId);
}

void GeneratedImageHistorySheet::requestClose()
{
    if (m_closing)
        return;
    // Set before the signal and never reset, so the view is asked to close only once, even when
    // close() follows openSession().
    m_closing = true;
    Q_EMIT closeRequested();
}

void GeneratedImageHistorySheet::close()
{
    if (m_closed)
        return;
    requestClose();
    m_closed = true;
    Q_EMIT closed();
}

int GeneratedImageHistorySheet::columnCount(double width)
{
    // n cards with their gaps take 296n - 16, hence (width + 16) / 296, rounded up so that cards
    // shrink instead of leaving a gap. A width of 576 gives exactly 2 columns; 600 gives 2.08 and
    // so 3.
    return std::max(1, int(std::ceil((width + kSpacing) / (kMaxCardWidth + kSpacing))));
}

double GeneratedImageHistorySheet::cardWidth(double width)
{
    const int columns = columnCount(width);
    // Shares what the gaps leave: at 600 with 3 columns, (600 - 32) / 3 is about 189. The column
    // count already keeps the share within 280, so the minimum matters only for rounding.
    return std::min(kMaxCardWidth, (width - kSpacing * (columns - 1)) / columns);
}
