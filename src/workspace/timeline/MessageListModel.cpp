/*
 * Holds the messages of a chat and serves them to a view through roles. Messages enter through
 * reset, append, prepend and the replace operations, and each passes through a slimming step that
 * drops image bytes the store already has. Rows that arrive at the end are also remembered by key,
 * so that the view can ask once whether to animate them. Notes live in a separate map by message
 * id, so they survive a reset and the replacement of their message. Image roles turn each picture
 * into a source string through the image cache, picking whichever origin is available.
 */
#include "MessageListModel.h"

#include "ImageCache.h"
#include "UsageTexts.h"

#include <QVariantMap>

namespace {
/// Image tiles decode their picture at twice their 260 × 220 size and frame it with 18-point corners.
constexpr int kTileCornerRadius = 36;

/// What assistive technology calls a generated image: its place in the answer and the prompt it was made
/// from.
QString generatedImageName(int place, const QString &prompt)
{
    // Collapses line breaks and runs of spaces, so a prompt of several lines reads as one name; a
    // prompt of blanks counts as none.
    const QString trimmed = prompt.simplified();
    // The prompt is filled in last, so a marker such as %1 inside it is not mistaken for a
    // placeholder.
    return trimmed.isEmpty() ? QStringLiteral("生成的图片 %1").arg(place)
                             : QStringLiteral("生成的图片 %1：%2").arg(place).arg(trimmed);
}
} // namespace

MessageListModel::MessageListModel(ImageCache &images, const ImagePriceTable &prices, QObject *parent)
    : QAbstractListModel(parent), m_images(images), m_prices(prices)
{}

ChatMessage MessageListModel::shownForm(const ChatMessage &message) const
{
    // With no image that is both stored and still carrying bytes there is nothing to drop, and the
    // message is returned as it is.
    const auto &images = message.generatedImages();
    if (std::none_of(images.cbegin(), images.cend(),
                     [](const GeneratedImageAsset &image) { return image.storedId() && image.hasBytes(); }))
        return message;
    QList<GeneratedImageAsset> light;
    light.reserve(images.size());
    for (const GeneratedImageAsset &image : images) {
        // Just stored: its thumbnail is made from the bytes in hand, not read back from the store.
        if (image.storedId() && image.hasBytes())
            m_images.prepareThumbnail(*image.storedId(), *image.imageBytes());
        // Images that need no slimming are carried along too, in the same order, because pictures
        // are addressed by their index.
        light.append(image.withoutStoredBytes());
    }
    return message.withGeneratedImages(std::move(light));
}

QList<ChatMessage> MessageListModel::shownForm(QList<ChatMessage> messages) const
{
    for (ChatMessage &message : messages)
        message = shownForm(message);
    return messages;
}

void MessageListModel::reset(QList<ChatMessage> messages)
{
    beginResetModel();
    m_messages = shownForm(std::move(messages));
    // Keys left from the previous list are dropped, so that no row of the new one fades in. Notes
    // are kept.
    m_entering.clear();
    endResetModel();
}

void MessageListModel::append(const ChatMessage &message)
{
    beginInsertRows({}, int(m_messages.size()), int(m_messages.size()));
    m_messages.append(shownForm(message));
    // Recorded before endInsertRows(), because a view may build the row in answer to that signal
    // and ask takeEntryAnimation() right away.
    m_entering.insert(keyOf(message));
    endInsertRows();
}

void MessageListModel::prepend(const QList<ChatMessage> &page)
{
    // An empty page would announce the range 0 to -1, which is not a valid insertion.
    if (page.isEmpty())
        return;
    beginInsertRows({}, 0, int(page.size()) - 1);
    m_messages = shownForm(page) + m_messages;
    endInsertRows();
}

void MessageListModel::replacePlaceholder(quint64 jobId, const ChatMessage &message)
{
    // A message that already has an id is passed over even when its job number matches, so an
    // answer is not replaced as if it were a placeholder.
    const auto it = std::find_if(m_messages.cbegin(), m_messages.cend(), [jobId](const ChatMessage &shown) {
        return !shown.id() && shown.jobId() == jobId;
    });
    if (it == m_messages.cend()) {
        append(message);
        return;
    }
    // Remove and insert, so that the view builds a new row (the placeholder's row does not turn into the
    // answer). The answer takes the place of a row already seen: it shows at once, since fading it in from
    // nothing would show an empty frame between the placeholder and the answer.
    const int row = int(it - m_messages.cbegin());
    beginRemoveRows({}, row, row);
    m_messages.removeAt(row);
    endRemoveRows();
    // The answer goes back to the row just freed. Its key is not added to m_entering, which is
    // what makes it appear without fading.
    beginInsertRows({}, row, row);
    m_messages.insert(row, shownForm(message));
    endInsertRows();
}

bool MessageListModel::replaceById(qint64 id, const ChatMessage &message)
{
    for (qsizetype row = 0; row < m_messages.size(); ++row) {
        // A placeholder has no id, and an empty optional never equals a number, so placeholders
        // cannot match.
        if (m_messages[row].id() == id) {
            m_messages[row] = shownForm(message);
            // Without a list of roles the signal covers the whole row, as any of its values may
            // differ.
            Q_EMIT dataChanged(index(int(row)), index(int(row)));
            return true;
        }
    }
    return false;
}

QString MessageListModel::keyOf(const ChatMessage &message)
{
    if (message.id())
        return QString::number(*message.id());
    // The prefix keeps the two number ranges apart: message 7 has the key "7", the placeholder of
    // job 7 has "job 7".
    return QStringLiteral("job %1").arg(message.jobId().value_or(0));
}

bool MessageListModel::takeEntryAnimation(int row)
{
    if (row < 0 || row >= m_messages.size())
        return false;
    // The key is removed before the last-row test, so a row asked about too late has used up its
    // turn as well.
    const bool entering = m_entering.remove(keyOf(m_messages[row]));
    return entering && row == m_messages.size() - 1;
}

void MessageListModel::setNote(qint64 id, const QString &note)
{
    if (note.isEmpty())
        m_notes.remove(id);
    else
        m_notes.insert(id, note);
    // The note is stored even when no row has this id; it is then read once such a message is
    // shown.
    for (qsizetype row = 0; row < m_messages.size(); ++row) {
        if (m_messages[row].id() == id)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), {NoteRole});
    }
}

const ChatMessage *MessageListModel::findById(qint64 id) const
{
    const auto it = std::find_if(m_messages.cbegin(), m_messages.cend(),
                                 [id](const ChatMessage &message) { return message.id() == id; });
    // Points into m_messages, so it must not be kept across a change to the list.
    return it == m_messages.cend() ? nullptr : &*it;
}

std::optional<GeneratedImageAsset> MessageListModel::generatedImageAt(qint64 id, int index) const
{
    const ChatMessage *message = findById(id);
    if (!message || index < 0 || index >= message->generatedImages().size())
        return std::nullopt;
    // Returns a copy, which stays usable after the list changes, unlike the pointer from
    // findById().
    return message->generatedImages()[index];
}

std::optional<ChatImageAttachment> MessageListModel::localImageAt(qint64 id, int index) const
{
    const ChatMessage *message = findById(id);
    if (!message || index < 0 || index >= message->localImages().size())
        return std::nullopt;
    return message->localImages()[index];
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist under the invisible root and not beneath another row.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ChatMessage &message = m_messages[index.row()];
    switch (role) {
    case MessageIdRole:
        // A placeholder yields an invalid value here, which QML sees as undefined.
        return message.id() ? QVariant(*message.id()) : QVariant();
    case TextRole:
        return message.text();
    case IsUserRole:
        return message.role() == Role::user;
    case IsPendingRole:
        return message.deliveryState() == MessageDeliveryState::pending;
    case SizeRole:
        return message.generationOptions() ? message.generationOptions()->size() : QStringLiteral("auto");
    case GeneratedImagesRole: {
        QVariantList images;
        for (const auto &image : message.generatedImages()) {
            // Read before this picture is added, so the first one gets place 1.
            const int place = int(images.size()) + 1;
            // Bytes in hand come first, then the store, then the URL. A message without any of
            // these passes an empty string on to sourceForUrl().
            const QString source = image.hasBytes() ? m_images.sourceFor(*image.imageBytes())
                                   : image.bytesInStore()
                                       ? ImageCache::sourceForStored(*image.storedId())
                                       : ImageCache::sourceForUrl(image.imageUrl().value_or(QString()));
            images.append(QVariantMap{
                {QStringLiteral("source"), source},
                {QStringLiteral("tileSource"), ImageCache::roundedSource(source, kTileCornerRadius)},
                {QStringLiteral("fileName"), image.fileName()},
                {QStringLiteral("name"), generatedImageName(place, message.prompt().value_or(QString()))},
            });
        }
        return images;
    }
    case LocalImagesRole: {
        QVariantList images;
        for (const auto &image : message.localImages()) {
            const QString source = m_images.sourceFor(image.bytes());
            images.append(QVariantMap{
                {QStringLiteral("source"), source},
                {QStringLiteral("tileSource"), ImageCache::roundedSource(source, kTileCornerRadius)},
                {QStringLiteral("fileName"), image.name()},
                {QStringLiteral("name"),
                 QStringLiteral("参考图 %1：%2").arg(images.size() + 1).arg(image.name())}});
        }
        return images;
    }
    case StartedAtRole:
        // Milliseconds since the epoch exceed a 32-bit int, while a double holds such whole
        // numbers exactly.
        return double(message.createdAt().toDateTime().toMSecsSinceEpoch());
    case JobIdRole:
        return message.jobId().value_or(0);
    case CanRetryRole:
        // Any state but pending qualifies, provided that the message is the bot's and carries a
        // request id.
        return message.role() == Role::bot && message.deliveryState() != MessageDeliveryState::pending &&
               message.requestId().has_value();
    case NoteRole:
        return message.id() ? m_notes.value(*message.id()) : QString();
    case UsageTextRole:
        // Without recorded options the usage line assumes one image.
        return UsageTexts::answerLine(message.usage(), m_prices,
                                      message.generationOptions() ? message.generationOptions()->count() : 1);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    // These names are what QML delegates bind to, so renaming one breaks its bindings there.
    return {{MessageIdRole, "messageId"},     {TextRole, "text"},
            {IsUserRole, "isUser"},           {IsPendingRole, "isPending"},
            {SizeRole, "sizeWord"},           {GeneratedImagesRole, "generatedImages"},
            {LocalImagesRole, "localImages"}, {NoteRole, "note"},
            {UsageTextRole, "usageText"},     {CanRetryRole, "canRetry"},
            {StartedAtRole, "startedAtMs"},   {JobIdRole, "jobId"}};
}
