#pragma once

#include "ImagePriceTable.h"

#include "ChatMessage.h"

#include <QAbstractListModel>
#include <QSet>

#include <functional>
#include <optional>

class ImageCache;

/// The messages of the open session, oldest first, as the timeline shows them.
///
/// Rows change through the few operations the workspace needs (reset, append, insert a page in front,
/// replace one message), so a view keeps its rows and scroll position across them.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Roles {
        MessageIdRole = Qt::UserRole + 1,
        TextRole,
        IsUserRole,
        IsPendingRole,
        SizeRole,
        GeneratedImagesRole,
        LocalImagesRole,
        NoteRole,
        /// "输入 {n} · 输出 {m} tokens · 约 $x" under an answer that reported its usage; empty otherwise.
        UsageTextRole,
        /// A finished answer whose request can be sent again ("重新生成").
        CanRetryRole,
        /// When the message was made, in milliseconds since the epoch (a placeholder's start).
        StartedAtRole,
        /// For a placeholder: the job it shows (in the generation queue); 0 otherwise.
        JobIdRole,
    };

    /// Images are shown through `images` and costs estimated with `prices`; both must outlive the model.
    explicit MessageListModel(ImageCache &images, const ImagePriceTable &prices = ImagePriceTable::shipped(),
                              QObject *parent = nullptr);

    const QList<ChatMessage> &messages() const { return m_messages; }
    bool isEmpty() const { return m_messages.isEmpty(); }

    void reset(QList<ChatMessage> messages);
    void append(const ChatMessage &message);
    void prepend(const QList<ChatMessage> &page);
    /// Replaces the placeholder of the job `jobId` by `message` as a new row; appends when it is not shown.
    void replacePlaceholder(quint64 jobId, const ChatMessage &message);
    /// Replaces the message with this id in place; false when it is not shown.
    bool replaceById(qint64 id, const ChatMessage &message);
    /// The shown message with this id.
    const ChatMessage *findById(qint64 id) const;
    /// Picture `index` among the generated images, or the user's references, of the shown message `id`;
    /// none when there is no such message or picture. The views address a picture this way.
    std::optional<GeneratedImageAsset> generatedImageAt(qint64 id, int index) const;
    std::optional<ChatImageAttachment> localImageAt(qint64 id, int index) const;
    /// A remark shown under the message with this id (empty removes it); kept while the app runs.
    void setNote(qint64 id, const QString &note);
    QString noteOf(qint64 id) const { return m_notes.value(id); }

    /// True once for a row that arrived at the end of the timeline (the user's message, the placeholder, an
    /// answer without one) while it is still the last row: only such a row fades in. Rows of a reset or of an
    /// older page, answers taking their placeholder's place, and rows built again when scrolled back into
    /// view, appear at once.
    Q_INVOKABLE bool takeEntryAnimation(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    ImageCache &m_images;
    const ImagePriceTable &m_prices;
    /// `message` as the timeline holds it: stored images leave their bytes in the store, read again when a
    /// tile shows them or a flow uses them, so memory follows what is on screen, not the pages loaded.
    ChatMessage shownForm(const ChatMessage &message) const;
    QList<ChatMessage> shownForm(QList<ChatMessage> messages) const;
    /// A row's identity: the message id, or for a placeholder the job it shows.
    static QString keyOf(const ChatMessage &message);

    QList<ChatMessage> m_messages;
    QSet<QString> m_entering;
    QHash<qint64, QString> m_notes;
};
