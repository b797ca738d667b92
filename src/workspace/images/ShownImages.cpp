/*
 * Gathers the bytes of every image in the messages and the pending attachments into one list and
 * gives that list to the cache under this object's pointer, again after each change signal.
 */
#include "ShownImages.h"

#include "ChatWorkspace.h"
#include "ImageCache.h"

ShownImages::ShownImages(ChatWorkspace &workspace, ImageCache &cache, QObject *parent)
    : QObject(parent), m_workspace(workspace), m_cache(cache)
{
    MessageListModel *messages = workspace.messageModel();
    connect(messages, &QAbstractItemModel::modelReset, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::rowsInserted, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::rowsRemoved, this, &ShownImages::publish);
    connect(messages, &QAbstractItemModel::dataChanged, this, &ShownImages::publish);
    connect(&workspace, &ChatWorkspace::pendingAttachmentsChanged, this, &ShownImages::publish);
}

ShownImages::~ShownImages()
{
    // The empty list gives up what publish() asked for under the same pointer; the cache is still
    // used here, so it must outlive this object.
    m_cache.retain(this, {});
}

void ShownImages::publish()
{
    QList<QByteArray> shown;
    for (const ChatMessage &message : m_workspace.messages()) {
        for (const auto &image : message.localImages())
            shown.append(image.bytes());
        for (const auto &image : message.generatedImages()) {
            // imageBytes() is dereferenced, so an image without bytes is left out.
            if (image.hasBytes())
                shown.append(*image.imageBytes());
        }
    }
    for (const auto &image : m_workspace.pendingAttachments())
        shown.append(image.bytes());
    m_cache.retain(this, shown);
}
