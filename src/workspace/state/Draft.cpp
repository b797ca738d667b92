#include "Draft.h"

#include <QSet>

void Draft::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void Draft::replaceText(const QString &text)
{
    setText(text);
    Q_EMIT textReplaced();
}

void Draft::setAttachments(QList<ChatImageAttachment> attachments)
{
    m_attachments = std::move(attachments);
    QSet<QByteArray> kept;
    for (const ChatImageAttachment &attachment : std::as_const(m_attachments))
        kept.insert(attachment.bytes());
    m_origins.removeIf([&kept](const auto &origin) { return !kept.contains(origin.key()); });
    Q_EMIT attachmentsChanged();
}

void Draft::noteOrigin(const ChatImageAttachment &attachment, StoredImageRef origin)
{
    const bool chosen = std::any_of(m_attachments.begin(), m_attachments.end(),
                                    [&](const auto &chosen) { return chosen.bytes() == attachment.bytes(); });
    if (chosen)
        m_origins.insert(attachment.bytes(), origin);
}

QList<ImageParent> Draft::referenceParents() const
{
    QList<ImageParent> parents;
    for (const ChatImageAttachment &attachment : m_attachments) {
        if (const auto origin = m_origins.constFind(attachment.bytes()); origin != m_origins.cend())
            parents.append({.relation = ImageRelation::reference, .image = *origin});
    }
    return parents;
}

void Draft::setOptions(ImageGenerationOptions options)
{
    m_options = std::move(options);
    Q_EMIT optionsChanged();
}

void Draft::setDragHovering(bool hovering)
{
    if (hovering == m_isDragHovering)
        return;
    m_isDragHovering = hovering;
    Q_EMIT dragHoveringChanged();
}

void Draft::setRetainReferenceImages(bool retain)
{
    m_retainReferenceImages = retain;
    Q_EMIT retainReferenceImagesChanged();
}

void Draft::clear()
{
    setText(QString());
    setAttachments({});
}
