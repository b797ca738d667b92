// The image actions offered by the preview of a generated image.
#include "ChatWorkspace.h"

#include "WorkspaceDialogs.h"

void ChatWorkspace::inpaintFromPreview(const GeneratedImageAsset &asset)
{
    m_flows.start(inpaintFromPreviewFlow(asset));
}

// The asset is taken by value, so the coroutine keeps its own copy while the dialog is open and
// the caller's reference may be gone.
QCoro::Task<> ChatWorkspace::inpaintFromPreviewFlow(GeneratedImageAsset asset)
{
    const auto alive = m_lifetime.token();
    const bool confirmed = co_await alive.guard(
        m_dialogs.confirm(QStringLiteral("区域重绘"),
                          QStringLiteral("该功能仍在优化中，部分大图可能出现卡顿。是否继续进入区域重绘？"),
                          QStringLiteral("继续")));
    // Declining ends the flow before anything is emitted, so the preview is not asked to close.
    if (!confirmed)
        co_return;
    // The close request goes out before inpainting is started with the same asset.
    Q_EMIT closePreviewRequested();
    handleInpaintFromGeneratedImage(asset);
}

void ChatWorkspace::showComingSoon(const QString &feature)
{
    m_dialogs.showNotice(QStringLiteral("%1即将开放，敬请期待。").arg(feature));
}
