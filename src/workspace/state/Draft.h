#pragma once

#include "ChatImageAttachment.h"
#include "ImageGenerationOptions.h"
#include "ImageLineage.h"

#include <QList>
#include <QObject>
#include <QString>

/// What the next prompt will send: its text, the chosen reference images and the size and quality, and
/// whether references are kept with the stored prompt.
class Draft : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isDragHovering READ isDragHovering WRITE setDragHovering NOTIFY dragHoveringChanged)
    Q_PROPERTY(bool retainReferenceImages READ retainReferenceImages NOTIFY retainReferenceImagesChanged)
    Q_PROPERTY(bool embedImageStory READ embedImageStory NOTIFY embedImageStoryChanged)

public:
    using QObject::QObject;

    QString text() const { return m_text; }
    void setText(const QString &text);
    /// Replaces the text from outside the field, which then puts its caret at the end.
    void replaceText(const QString &text);
    const QList<ChatImageAttachment> &attachments() const { return m_attachments; }
    void setAttachments(QList<ChatImageAttachment> attachments);
    /// Notes that the reference `attachment` was quoted from the stored image `origin`; kept while it stays
    /// among the references.
    void noteOrigin(const ChatImageAttachment &attachment, StoredImageRef origin);
    /// The stored images the chosen references were quoted from, in the references' order: what an answer to
    /// the draft is made from.
    QList<ImageParent> referenceParents() const;
    const ImageGenerationOptions &options() const { return m_options; }
    void setOptions(ImageGenerationOptions options);
    bool isDragHovering() const { return m_isDragHovering; }
    void setDragHovering(bool hovering);
    bool retainReferenceImages() const { return m_retainReferenceImages; }
    void setRetainReferenceImages(bool retain);
    /// Whether saved images carry their prompt, settings and origin inside the file.
    bool embedImageStory() const { return m_embedImageStory; }
    void setEmbedImageStory(bool embed);
    /// Empties the text and the references; the options stay.
    void clear();

Q_SIGNALS:
    void textChanged();
    /// The text was replaced from outside; the field puts its caret at the end.
    void textReplaced();
    void attachmentsChanged();
    void optionsChanged();
    void dragHoveringChanged();
    /// Also emitted when a failed write leaves the value as it was, so a switch dragged over returns.
    void retainReferenceImagesChanged();
    /// As retainReferenceImagesChanged(), also after a failed write.
    void embedImageStoryChanged();

private:
    bool isChosen(const QByteArray &bytes) const;

    QString m_text;
    QList<ChatImageAttachment> m_attachments;
    /// The chosen references that were quoted, by their bytes: a quote and a file with the same bytes are
    /// one reference. Compared, never hashed: the bytes are whole image files.
    struct Quote
    {
        QByteArray bytes;
        StoredImageRef origin;
    };
    QList<Quote> m_quotes;
    ImageGenerationOptions m_options;
    bool m_isDragHovering = false;
    bool m_retainReferenceImages = true;
    bool m_embedImageStory = true;
};
