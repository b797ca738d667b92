/*
 * Gathers the bytes of all images in the timeline's messages and the draft's attachments, and
 * hands the complete list to the cache under this object's address. Model and draft signals
 * trigger the same full rebuild; nothing is published until the first of them arrives.
 */
#include "ShownImages.h"

#include "Draft.h"
#include "ImageCache.h"
#include "Timeline.h"

ShownImages::ShownImages(Timeline &timeline, const Draft &draft, ImageCache &cache, QObject *parent)
    : QObject(parent), m_timeline(timeline), m_draft(draft), m_cache(cache)
{
    const MessageListModel *messages = timeline.model();
    connect(messages, &QAbstractItemModel::modelReset, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::rowsInserted, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::rowsRemoved, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::dataChanged, this, &ShownImages::publish);
    connect(&draft, &Draft::attachmentsChanged, this, &ShownImages::publish);
}

ShownImages::~ShownImages()
{
    // Replaces the list with an empty one under the same key, so the cache must outlive this
    // object.
    m_cache.retain(this, {});
}

void ShownImages::publish()
{
    QList<QByteArray> shown;
    for (const ChatMessage &message : m_timeline.messages()) {
        for (const auto &image : message.localImages())
            shown.append(image.bytes());
        for (const auto &image : message.generatedImages()) {
            // A generated image may have no bytes yet; it is skipped.
            if (image.hasBytes())
                shown.append(*image.imageBytes());
        }
    }
    for (const auto &image : m_draft.attachments())
        shown.append(image.bytes());
    m_cache.retain(this, shown);
}
