#pragma once

#include "ImagePriceTable.h"

#include "GeneratedImageHistoryEntry.h"
#include "ImageLineage.h"
#include "Lifetime.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

class HistoryController;
class HistoryList;
class LocalStorageService;

/// The cells of the history sheet's grid: one card per entry, and after them the extra cell ("继续加载" or
/// the loading spinner) when there is one. What each card shows is decided here.
class HistoryCardModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the history sheet")

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        SessionIdRole,
        SessionTitleRole,
        PromptTextRole,
        DetailTextRole,
        ImageSourceRole,
        SelectedRole,
        ActionTextRole,
        ActionIconRole,
        ExtraCellRole,
        /// "约 $x" of the answer that made the image; empty when unknown.
        CostTextRole,
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// Shows `entries`. Rows change in place (removed, inserted, moved, updated), never all at once, so the
    /// grid keeps its scroll position and the cards on screen keep their pictures.
    void setEntries(QList<GeneratedImageHistoryEntry> entries);
    /// The selection and whether the sheet is in selection mode (which changes every card's button).
    void setSelection(const QSet<qint64> &selected, bool selectionMode);
    void setExtraCell(bool shown);
    const QList<GeneratedImageHistoryEntry> &entries() const { return m_entries; }
    /// The prices the cost texts are estimated with; the shipped table until set. Must outlive the model.
    void setPrices(const ImagePriceTable &prices) { m_prices = &prices; }

    /// The prompt that produced the image, or "无文本提示词" for a blank one.
    static QString promptText(const GeneratedImageHistoryEntry &entry);
    /// "{size} · {quality} · {time}": the label of the picture's own size where it is known, else of the size
    /// asked for, and of the quality asked for ("自动" when absent).
    static QString detailText(const GeneratedImageHistoryEntry &entry);
    /// The image the card loads: the stored bytes through the image provider (read when the card shows),
    /// else its web address through the image cache; empty when the entry has neither (or an address that is
    /// not http or https).
    static QString imageSource(const GeneratedImageHistoryEntry &entry);

private:
    /// What a card shows of `entry` under `role`, apart from the selection.
    QVariant entryData(const GeneratedImageHistoryEntry &entry, int role) const;
    /// Whether the two entries show the same card.
    bool sameCard(const GeneratedImageHistoryEntry &a, const GeneratedImageHistoryEntry &b) const;

    QList<GeneratedImageHistoryEntry> m_entries;
    const ImagePriceTable *m_prices = &ImagePriceTable::shipped();
    QSet<qint64> m_selected;
    bool m_selectionMode = false;
    bool m_extraCell = false;
};

/// The open history sheet: the workspace's history (or the entries matching the search words), the selection
/// and the header's texts and enabling. Made when the sheet opens; it stays while the view closes (so the
/// closing sheet still shows its cards) and goes once the view reports it closed (close()).
class GeneratedImageHistorySheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace screen")
    Q_PROPERTY(HistoryCardModel *cards READ cards CONSTANT)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY changed)
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
    Q_PROPERTY(QString selectButtonText READ selectButtonText NOTIFY changed)
    Q_PROPERTY(bool selectButtonEnabled READ selectButtonEnabled NOTIFY changed)
    Q_PROPERTY(QString deleteButtonText READ deleteButtonText NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    /// "导出…" of the selection: as many shown entries are selected as for deleting.
    Q_PROPERTY(bool exportEnabled READ exportEnabled NOTIFY changed)
    Q_PROPERTY(bool hasExtraCell READ hasExtraCell NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    /// The grid shows one image's family (see showFamily()).
    Q_PROPERTY(bool showingFamily READ showingFamily NOTIFY changed)
    /// The search field takes the keyboard when the sheet opens (it was opened to search).
    Q_PROPERTY(bool searchFirst READ searchFirst NOTIFY changed)

public:
    static constexpr double kMaxCardWidth = 280;
    static constexpr double kCardHeight = 310;
    static constexpr double kSpacing = 16;

    /// Shows `list`, acts through `actions`; costs come from `prices`, searches from `storage`.
    GeneratedImageHistorySheet(HistoryList &list, HistoryController &actions, const ImagePriceTable &prices,
                               LocalStorageService &storage, QObject *parent = nullptr);
    ~GeneratedImageHistorySheet() override;

    HistoryCardModel *cards() { return &m_cards; }
    QString countText() const;
    bool selectionMode() const { return m_selectionMode; }
    bool deleting() const { return m_deleting; }
    /// Every entry selected, including any a search hides.
    QSet<qint64> selection() const { return m_selected; }
    /// The selected entries among those shown: what the delete button counts and deletes.
    QSet<qint64> shownSelection() const;
    QString selectButtonText() const;
    bool selectButtonEnabled() const;
    QString deleteButtonText() const;
    bool deleteEnabled() const;
    bool exportEnabled() const { return !shownSelection().isEmpty(); }
    /// Asks for the shown selected entries to be exported into the local folder `folder`.
    Q_INVOKABLE void exportSelected(const QUrl &folder);
    bool hasExtraCell() const;
    bool loadingMore() const;
    bool hasMore() const;
    bool isEmpty() const { return m_cards.entries().isEmpty(); }
    QString emptyText() const;
    QString searchText() const { return m_searchText; }
    /// Narrows the grid to images whose prompt holds every typed word; blank text shows the whole history.
    void setSearchText(const QString &text);
    bool isSearching() const { return !m_searchText.trimmed().isEmpty(); }
    bool searchFirst() const { return m_searchFirst; }
    void setSearchFirst(bool first);
    /// Narrows the grid to the family of `image`: the image, the images it came from and those made from
    /// it, through every generation. Ends a search; a search typed afterwards ends it.
    void showFamily(const StoredImageRef &image);
    /// The family of the entry `entryId` (a card's "谱系").
    Q_INVOKABLE void showFamilyOf(qint64 entryId) { showFamily(StoredImageRef::generated(entryId)); }
    /// Back to the whole history.
    Q_INVOKABLE void clearFamily();
    bool showingFamily() const { return m_family.has_value(); }

    Q_INVOKABLE void toggleSelectionMode();
    Q_INVOKABLE void toggleEntrySelection(qint64 id);
    Q_INVOKABLE void handleDeleteSelected();
    /// "继续加载": the next page of the list shown.
    Q_INVOKABLE void loadMore();
    /// Asks the view to close the sheet, then asks for the session to be opened.
    Q_INVOKABLE void openSession(qint64 sessionId);
    /// Ends the sheet: the view calls it once it has closed (its closing animation over). Asks the view to
    /// close first when it has not.
    Q_INVOKABLE void close();

    /// Columns of the grid in `width`: as many cards of at most 280 as fit with 16 between them.
    Q_INVOKABLE static int columnCount(double width);
    Q_INVOKABLE static double cardWidth(double width);

Q_SIGNALS:
    void changed();
    /// The view should close the sheet (and call close() when it has).
    void closeRequested();
    /// The sheet has ended; its owner lets it go.
    void closed();
    /// The user chose to open this session (refused while a generation runs).
    void sessionChosen(qint64 sessionId);
    /// The user chose to export these entries into `folder`.
    void exportRequested(const QVariantList &ids, const QUrl &folder);

private:
    QCoro::Task<> deleteSelectedFlow(QList<qint64> ids);
    /// Whether the grid shows a narrowed list (a search's matches or a family) instead of the history.
    bool isNarrowed() const { return isSearching() || showingFamily(); }
    /// A page of the narrowed list: the first `limit` when `append` is false, else the page after the last
    /// one found.
    QCoro::Task<> narrowFlow(int limit, bool append);
    /// Forgets the narrowed list; an answer still on its way is dropped.
    void dropFound();
    void requestClose();
    void refresh();
    void refreshFlags();
    void searchAgain();
    void updateSelection(QSet<qint64> selected);

    HistoryList &m_list;
    HistoryController &m_actions;
    LocalStorageService &m_storage;
    HistoryCardModel m_cards;
    bool m_selectionMode = false;
    bool m_deleting = false;
    bool m_closing = false;
    bool m_closed = false;
    QSet<qint64> m_selected;

    QString m_searchText;
    bool m_searchFirst = false;
    std::optional<StoredImageRef> m_family;
    QList<GeneratedImageHistoryEntry> m_found;
    bool m_foundHasMore = false;
    bool m_searchRunning = false;
    int m_searchGeneration = 0;

    Lifetime m_lifetime; // last: destroyed first
};
