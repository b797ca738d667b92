#include "Draft.h"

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
    Q_EMIT attachmentsChanged();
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
