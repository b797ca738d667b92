/*
 * Holds the unsent prompt and announces each change by signal. References and the origins of
 * quoted ones sit in two lists matched by image bytes, and an origin may exist only for a chosen
 * reference. So attachments must be set before their origins are noted.
 */
#include "Draft.h"

void Draft::setText(const QString &text)
{
    // Equal text emits nothing, which keeps a two-way binding with the field from looping.
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void Draft::replaceText(const QString &text)
{
    setText(text);
    // Emitted even if the text was equal, so the caret still moves.
    Q_EMIT textReplaced();
}

void Draft::setAttachments(QList<ChatImageAttachment> attachments)
{
    m_attachments = std::move(attachments);
    m_quotes.removeIf([this](const Quote &quote) { return !isChosen(quote.bytes); });
    Q_EMIT attachmentsChanged();
}

bool Draft::isChosen(const QByteArray &bytes) const
{
    return std::any_of(m_attachments.begin(), m_attachments.end(),
                       [&bytes](const ChatImageAttachment &chosen) { return chosen.bytes() == bytes; });
}

void Draft::noteOrigin(const ChatImageAttachment &attachment, StoredImageRef origin)
{
    if (!isChosen(attachment.bytes()))
        return;
    // Replaces an earlier note for the same bytes, so a reference has at most one origin.
    m_quotes.removeIf([&attachment](const Quote &quote) { return quote.bytes == attachment.bytes(); });
    m_quotes.append({attachment.bytes(), origin});
}

// Files without a noted origin are skipped: a quote, a file and a quote give two parents.
QList<ImageParent> Draft::referenceParents() const
{
    QList<ImageParent> parents;
    for (const ChatImageAttachment &attachment : m_attachments) {
        const auto quote = std::find_if(m_quotes.begin(), m_quotes.end(), [&attachment](const Quote &q) {
            return q.bytes == attachment.bytes();
        });
        if (quote != m_quotes.end())
            parents.append({.relation = ImageRelation::reference, .image = quote->origin});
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

void Draft::setEmbedImageStory(bool embed)
{
    m_embedImageStory = embed;
    Q_EMIT embedImageStoryChanged();
}

void Draft::clear()
{
    setText(QString());
    setAttachments({});
}
