#include "ComposerController.h"

#include "BackgroundTask.h"
#include "ComposerRules.h"
#include "Draft.h"
#include "Failure.h"
#include "FlowGroup.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "StoredImageBytes.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <qcoro/qcorofuture.h>

namespace {

struct ReadFile
{
    QString name;
    QByteArray bytes;
    bool readable = false;
    QString error;
};

ReadFile readWholeFile(const QUrl &url)
{
    QFile file(url.isLocalFile() ? url.toLocalFile() : url.toString());
    ReadFile result{QFileInfo(file.fileName()).fileName(), {}, false, {}};
    if (file.open(QIODevice::ReadOnly)) {
        result.bytes = file.readAll();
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
        fingerprints.insert(fingerprint);
        kept.append(attachment);
    }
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

QCoro::Task<> ComposerController::readFilesFlow(QList<QUrl> files, bool fromDrop)
{
    const auto alive = m_lifetime.token();
    QList<ChatImageAttachment> attachments;
    try {
        for (const QUrl &url : files) {
            const ReadFile file = co_await alive.guard(runInBackground([url] { return readWholeFile(url); }));
            if (!file.readable && !fromDrop)
                throw ExternalFailure(file.error);
            if (!file.readable || file.bytes.isEmpty())
                continue; // dropped files that cannot be read are skipped silently
            // Picked files always have names; a nameless dropped file is numbered within its drop.
            const QString name =
                file.name.isEmpty() ? QStringLiteral("drop_%1.png").arg(attachments.size() + 1) : file.name;
            attachments.append(ChatImageAttachment(file.bytes, name, ImageFiles::mimeTypeForFileName(name)));
        }
    } catch (const std::exception &) {
        if (!fromDrop)
            m_parts.dialogs.showFailure(QStringLiteral("选择图片失败："));
        co_return;
    }
    if (attachments.isEmpty()) {
        m_parts.dialogs.showNotice(fromDrop ? QStringLiteral("暂时无法读取拖拽的图片，请重试。")
                                            : QStringLiteral("暂时无法读取所选图片，请更换图片后重试。"));
        co_return;
    }
    appendAttachments(attachments);
    m_storyOffer.consider(attachments);
}

void ComposerController::quoteLocalImage(const ChatImageAttachment &attachment,
                                         std::optional<StoredImageRef> origin)
{
    appendAttachments({attachment});
    if (origin)
        m_parts.draft.noteOrigin(attachment, *origin);
    m_parts.dialogs.showNotice(QStringLiteral("已引用到对话，后续发送会将它作为参考图。"));
}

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

QCoro::Task<> ComposerController::quoteGeneratedImageFlow(GeneratedImageAsset asset,
                                                          std::optional<StoredImageRef> origin)
{
    const auto alive = m_lifetime.token();
    asset = co_await alive.guard(withStoredBytes(m_parts.storage, std::move(asset)));
    const std::optional<ChatImageAttachment> attachment =
        co_await alive.guard(referenceFromGeneratedImage(asset, m_parts.images));
    if (!attachment) {
        m_parts.dialogs.showNotice(QStringLiteral("暂时无法引用这张图片，请稍后重试。"));
        co_return;
    }
    quoteLocalImage(*attachment, origin);
}
