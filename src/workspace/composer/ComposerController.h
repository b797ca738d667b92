#pragma once

#include "ChatImageAttachment.h"
#include "GeneratedImageAsset.h"
#include "ImageLineage.h"
#include "Lifetime.h"
#include "StoryOffer.h"
#include "WorkspaceParts.h"

#include <QImage>
#include <QObject>
#include <QUrl>

class QMimeData;

/// The composer's actions on the draft: reference images from the picker, drops, pastes and quotes, and the
/// size, quality and count pills.
class ComposerController : public QObject
{
    Q_OBJECT
    /// What a picked or dropped image that carries its story offers to put into the composer.
    Q_PROPERTY(StoryOffer *storyOffer READ storyOffer CONSTANT)

public:
    explicit ComposerController(WorkspaceParts parts, QObject *parent = nullptr);

    /// Adds references, leaving out those already chosen (with a notice saying so).
    void appendAttachments(const QList<ChatImageAttachment> &attachments);
    Q_INVOKABLE void removeAttachmentAt(int position);
    Q_INVOKABLE void updateSize(const QString &size);
    Q_INVOKABLE void updateQuality(const QString &quality);
    /// How many images the next sends ask for (1 to ImageGenerationOptions::kMostImages).
    Q_INVOKABLE void updateCount(int count);
    /// Files chosen in the native picker.
    Q_INVOKABLE void addPickedFiles(const QList<QUrl> &files);
    /// Files dropped onto the composer; read one at a time, through the picker's checks.
    Q_INVOKABLE void handleFileDrop(const QList<QUrl> &files);
    /// A drop onto the composer: its local files, or else the PNG picture it carries (a browser's image).
    Q_INVOKABLE void handleDrop(const QList<QUrl> &files, const QByteArray &png);
    /// Ctrl+V in the prompt: copied image files, or else image data, on `clipboard` become references,
    /// through the picker's checks. False when it holds no image (text only), so the prompt pastes as usual.
    bool pasteFrom(const QMimeData &clipboard);
    /// Adds a shown image as a reference; `origin`, the stored image it is, becomes a parent of the answer.
    void quoteLocalImage(const ChatImageAttachment &attachment, std::optional<StoredImageRef> origin = {});
    void quoteGeneratedImage(const GeneratedImageAsset &asset, std::optional<StoredImageRef> origin = {});
    /// The same for picture `index` among the references, or the generated images, of the shown message
    /// `messageId`, as the timeline offers them; nothing when it is not shown.
    Q_INVOKABLE void quoteLocalImage(qint64 messageId, int index);
    Q_INVOKABLE void quoteGeneratedImage(qint64 messageId, int index);
    StoryOffer *storyOffer() { return &m_storyOffer; }

private:
    /// Reads files as references through the picker's checks; a picked (or pasted) file that cannot be read
    /// is an error, a dropped one is skipped.
    QCoro::Task<> readFilesFlow(QList<QUrl> files, bool fromDrop);
    QCoro::Task<> pasteImageFlow(QByteArray png, QImage image);
    QCoro::Task<> quoteGeneratedImageFlow(GeneratedImageAsset asset, std::optional<StoredImageRef> origin);

    WorkspaceParts m_parts;
    StoryOffer m_storyOffer;
    Lifetime m_lifetime; // last: destroyed first
};
