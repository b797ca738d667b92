/*
 * Collects reference images for the draft from picked or dropped files, the clipboard and images
 * quoted from messages, and passes changes of size, quality and count to the draft's options. File
 * reading and PNG encoding run in the background inside coroutine flows, while the draft is
 * changed back in the flow. The image sources meet in appendAttachments, which drops duplicates;
 * images read from files are afterwards also put to the story offer.
 */
#include "ComposerController.h"

#include "BackgroundTask.h"
#include "ComposerRules.h"
#include "Draft.h"
#include "Failure.h"
#include "FlowGroup.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "ImageLimits.h"
#include "StoredImageBytes.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>

#include <qcoro/qcorofuture.h>

namespace {

// `size` is kept apart from `bytes` because a file past the limit has a size but no bytes. `error`
// is filled just for an unreadable file.
struct ReadFile
{
    QString name;
    QByteArray bytes;
    bool readable = false;
    QString error;
    qint64 size = 0;
};

// Runs on a background thread and touches nothing but its own file. An oversized file comes back
// as readable with empty bytes, so that the caller refuses it by size instead of reporting a read
// error.
ReadFile readWholeFile(const QUrl &url)
{
    QFile file(url.isLocalFile() ? url.toLocalFile() : url.toString());
    ReadFile result{QFileInfo(file.fileName()).fileName(), {}, false, {}, file.size()};
    // A file past the image limit is not read at all: it is refused by its size.
    if (result.size > ImageLimits::kMaxBytes) {
        result.readable = true;
        return result;
    }
    if (file.open(QIODevice::ReadOnly)) {
        result.bytes = file.readAll();
        // readAll returns whatever it got before an error, so the file's error state decides
        // whether the bytes count.
        result.readable = file.error() == QFileDevice::NoError;
    }
    if (!result.readable)
        result.error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return result;
}

/// The image as a reference: its bytes, or those behind its address.
QCoro::Task<std::optional<ChatImageAttachment>> referenceFromGeneratedImage(GeneratedImageAsset asset,
                                                                            ImageCache &images)
{
    // Bytes at hand win over the address and need no request. No bytes and no address, or a fetch
    // that comes back empty, gives nullopt.
    if (asset.hasBytes())
        co_return ChatImageAttachment(*asset.imageBytes(), asset.fileName(), asset.mimeType());
    if (!asset.hasUrl())
        co_return std::nullopt;
    // Shared with the tile that shows it: an image on screen is quoted without a new request.
    const QByteArray fetched = co_await images.fetchRemote(*asset.imageUrl());
    if (fetched.isEmpty())
        co_return std::nullopt;
    co_return ChatImageAttachment(fetched, asset.fileName(), asset.mimeType());
}

} // namespace
ComposerController::ComposerController(WorkspaceParts parts, QObject *parent)
    : QObject(parent), m_parts(parts), m_storyOffer(parts.draft)
{}

// Adds the images that are not yet pending, compared by fingerprint, in the order given. With A
// pending and A, B, B arriving, B is added once and two duplicates are counted, which brings the
// notice about ignored images.
void ComposerController::appendAttachments(const QList<ChatImageAttachment> &attachments)
{
    if (attachments.isEmpty())
        return;
    QSet<QString> fingerprints;
    for (const auto &pending : m_parts.draft.attachments())
        fingerprints.insert(ComposerRules::fingerprintAttachment(pending));
    QList<ChatImageAttachment> kept;
    int duplicates = 0;
    for (const auto &attachment : attachments) {
        const QString fingerprint = ComposerRules::fingerprintAttachment(attachment);
        if (fingerprints.contains(fingerprint)) {
            ++duplicates;
            continue;
        }
        // Recorded at once, so that a repeat within the same batch is caught too.
        fingerprints.insert(fingerprint);
        kept.append(attachment);
    }
    // The input was not empty, so nothing kept means that all of it was duplicates.
    if (kept.isEmpty()) {
        m_parts.dialogs.showNotice(QStringLiteral("重复图片已自动忽略。"));
        m_parts.draft.setDragHovering(false);
        return;
    }
    m_parts.draft.setAttachments(m_parts.draft.attachments() + kept);
    m_parts.draft.setDragHovering(false);
    if (duplicates > 0)
        m_parts.dialogs.showNotice(QStringLiteral("已自动去重，重复图片已忽略。"));
}

void ComposerController::removeAttachmentAt(int position)
{
    QList<ChatImageAttachment> remaining = m_parts.draft.attachments();
    if (position < 0 || position >= remaining.size())
        return;
    remaining.removeAt(position);
    m_parts.draft.setAttachments(std::move(remaining));
}

void ComposerController::updateSize(const QString &size)
{
    m_parts.draft.setOptions(m_parts.draft.options().copyWith(size));
}

// The options are given by position: nullopt holds the place of the size, which updateSize fills,
// and in updateCount also that of the quality.
void ComposerController::updateQuality(const QString &quality)
{
    m_parts.draft.setOptions(m_parts.draft.options().copyWith(std::nullopt, quality));
}

void ComposerController::updateCount(int count)
{
    m_parts.draft.setOptions(m_parts.draft.options().copyWith(std::nullopt, std::nullopt, count));
}

void ComposerController::addPickedFiles(const QList<QUrl> &files)
{
    if (!files.isEmpty())
        m_parts.flows.start(readFilesFlow(files, false));
}

void ComposerController::handleFileDrop(const QList<QUrl> &files)
{
    if (!files.isEmpty())
        m_parts.flows.start(readFilesFlow(files, true));
}

// Local files take precedence over the picture data. A picture dragged with only a remote address
// is taken from `png`; with neither, the drop is ignored.
void ComposerController::handleDrop(const QList<QUrl> &files, const QByteArray &png)
{
    QList<QUrl> local;
    for (const QUrl &url : files) {
        if (url.isLocalFile())
            local << url;
    }
    if (!local.isEmpty())
        handleFileDrop(local);
    else if (!png.isEmpty())
        m_parts.flows.start(pasteImageFlow(png, {}));
}

// Returns whether the clipboard held something to take, not whether it was attached: the flow
// started here can still refuse it later. The flows receive copies of the data, so `clipboard`
// need not outlive the call.
bool ComposerController::pasteFrom(const QMimeData &clipboard)
{
    // Copied files come with their names (a file manager also offers a picture of their icon, not taken).
    QList<QUrl> files;
    for (const QUrl &url : clipboard.urls()) {
        if (url.isLocalFile())
            files << url;
    }
    if (!files.isEmpty()) {
        m_parts.flows.start(readFilesFlow(files, false));
        return true;
    }
    // A PNG is taken as it was copied; any other picture the platform decoded is written as one.
    static const QString png = QStringLiteral("image/png");
    if (clipboard.hasFormat(png)) {
        m_parts.flows.start(pasteImageFlow(clipboard.data(png), {}));
        return true;
    }
    if (clipboard.hasImage()) {
        m_parts.flows.start(pasteImageFlow({}, qvariant_cast<QImage>(clipboard.imageData())));
        return true;
    }
    return false;
}

// Takes either PNG bytes or a decoded image; a non-null `image` is encoded and replaces `png`.
// Both kinds then pass the same checks.
QCoro::Task<> ComposerController::pasteImageFlow(QByteArray png, QImage image)
{
    const auto alive = m_lifetime.token();
    const QString name = QStringLiteral("粘贴的图片.png");
    if (!image.isNull()) {
        // Checked before the costly encoding, and multiplied in 64 bits: 50000 by 50000 is
        // 2,500,000,000, more than a 32-bit int holds.
        if (qint64(image.width()) * image.height() > ImageLimits::kMaxPixels) {
            m_parts.dialogs.showNotice(ComposerRules::beyondLimitsText(name));
            co_return;
        }
        // The image is captured by value, so the background work does not depend on the
        // coroutine's own copy.
        png = co_await alive.guard(runInBackground([image] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        }));
    }
    if (!ImageFiles::pixelSizeOf(png)) {
        m_parts.dialogs.showNotice(QStringLiteral("剪贴板中的图片无法读取，请重新复制后再试。"));
        co_return;
    }
    // An empty text means the image is accepted.
    if (const QString refusal = ComposerRules::referenceRefusal(name, png.size(), png); !refusal.isEmpty()) {
        m_parts.dialogs.showNotice(refusal);
        co_return;
    }
    appendAttachments({ChatImageAttachment(png, name, QStringLiteral("image/png"))});
}

// Reads the files one after another, so attachments keep the order of the selection. Refused files
// are gathered and do not stop the rest. `fromDrop` decides about unreadable ones: a drop skips
// them, while a pick or paste is given up as a whole.
QCoro::Task<> ComposerController::readFilesFlow(QList<QUrl> files, bool fromDrop)
{
    const auto alive = m_lifetime.token();
    QList<ChatImageAttachment> attachments;
    QStringList refusals;
    try {
        for (const QUrl &url : files) {
            // What the picker would not show is not read at all.
            if (!ComposerRules::isReferenceImageName(url.fileName())) {
                refusals << ComposerRules::notAnImageText(url.fileName());
                continue;
            }
            const ReadFile file = co_await alive.guard(runInBackground([url] { return readWholeFile(url); }));
            // Thrown into the catch below, which also abandons the files already read.
            if (!file.readable && !fromDrop)
                throw ExternalFailure(file.error);
            // Dropped files that cannot be read are skipped silently.
            if (!file.readable || (file.bytes.isEmpty() && file.size <= ImageLimits::kMaxBytes))
                continue;
            // Passes the file's size on disk rather than that of the bytes, which are empty for an
            // oversized file.
            if (const QString refusal = ComposerRules::referenceRefusal(file.name, file.size, file.bytes);
                !refusal.isEmpty()) {
                refusals << refusal;
                continue;
            }
            attachments.append(
                ChatImageAttachment(file.bytes, file.name, ImageFiles::mimeTypeForFileName(file.name)));
        }
    } catch (const std::exception &) {
        if (!fromDrop)
            m_parts.dialogs.showFailure(QStringLiteral("选择图片失败："));
        co_return;
    }
    // With nothing to attach, the reasons gathered are shown if there are any; the general text
    // below is for files that were all skipped without one.
    if (attachments.isEmpty() && !refusals.isEmpty()) {
        m_parts.dialogs.showNotice(refusals.join(QLatin1Char('\n')));
        co_return;
    }
    if (attachments.isEmpty()) {
        m_parts.dialogs.showNotice(fromDrop ? QStringLiteral("暂时无法读取拖拽的图片，请重试。")
                                            : QStringLiteral("暂时无法读取所选图片，请更换图片后重试。"));
        co_return;
    }
    // A mixed selection is attached in part: of three files with one refused, two go to the draft
    // and the notice names the reason for the third.
    appendAttachments(attachments);
    if (!refusals.isEmpty())
        m_parts.dialogs.showNotice(refusals.join(QLatin1Char('\n')));
    // Gets the images that were read, including those appendAttachments ignored as duplicates.
    m_storyOffer.consider(attachments);
}

// An image that is already pending is not added again, but its origin is still noted. Without an
// origin the image is quoted all the same.
void ComposerController::quoteLocalImage(const ChatImageAttachment &attachment,
                                         std::optional<StoredImageRef> origin)
{
    appendAttachments({attachment});
    if (origin)
        m_parts.draft.noteOrigin(attachment, *origin);
    m_parts.dialogs.showNotice(QStringLiteral("已引用到对话，后续发送会将它作为参考图。"));
}

// Does nothing when the timeline has no such image, as does the lookup for generated images below.
void ComposerController::quoteLocalImage(qint64 messageId, int index)
{
    if (const auto attachment = m_parts.timeline.model()->localImageAt(messageId, index))
        quoteLocalImage(*attachment, StoredImageRef::inMessage(messageId, index));
}

void ComposerController::quoteGeneratedImage(qint64 messageId, int index)
{
    if (const auto asset = m_parts.timeline.model()->generatedImageAt(messageId, index))
        quoteGeneratedImage(*asset, StoredImageRef::inMessage(messageId, index));
}

void ComposerController::quoteGeneratedImage(const GeneratedImageAsset &asset,
                                             std::optional<StoredImageRef> origin)
{
    m_parts.flows.start(quoteGeneratedImageFlow(asset, origin));
}

// The asset is taken by value because the flow runs on after the caller has returned, and because
// it is replaced below.
QCoro::Task<> ComposerController::quoteGeneratedImageFlow(GeneratedImageAsset asset,
                                                          std::optional<StoredImageRef> origin)
{
    const auto alive = m_lifetime.token();
    // Storage is asked for the bytes first; the image's address is fetched only if there are still
    // none.
    asset = co_await alive.guard(withStoredBytes(m_parts.storage, std::move(asset)));
    const std::optional<ChatImageAttachment> attachment =
        co_await alive.guard(referenceFromGeneratedImage(asset, m_parts.images));
    if (!attachment) {
        m_parts.dialogs.showNotice(QStringLiteral("暂时无法引用这张图片，请稍后重试。"));
        co_return;
    }
    // Ends in the path of local images, so duplicates, origin and notice are handled in one place.
    quoteLocalImage(*attachment, origin);
}
