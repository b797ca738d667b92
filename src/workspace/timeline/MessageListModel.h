#pragma once

#include "ChatMessage.h"

#include <QAbstractListModel>

#include <functional>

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
    };

    /// Images are shown through `images`, which must outlive the model.
    explicit MessageListModel(ImageCache &images, QObject *parent = nullptr);

    const QList<ChatMessage> &messages() const { return m_messages; }
    bool isEmpty() const { return m_messages.isEmpty(); }

    void reset(QList<ChatMessage> messages);
    void append(const ChatMessage &message);
    void prepend(const QList<ChatMessage> &page);
    /// Replaces the first message matching `match` by `message` as a new row; appends when none matches.
    void replaceOrAppend(const std::function<bool(const ChatMessage &)> &match, const ChatMessage &message);
    /// Replaces the message with this id in place; false when it is not shown.
    bool replaceById(qint64 id, const ChatMessage &message);
    /// The shown message with this id.
    const ChatMessage *findById(qint64 id) const;
    /// A remark shown under the message with this id (empty removes it); kept while the app runs.
    void setNote(qint64 id, const QString &note);
    QString noteOf(qint64 id) const { return m_notes.value(id); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    ImageCache &m_images;
    QList<ChatMessage> m_messages;
    QHash<qint64, QString> m_notes;
};
