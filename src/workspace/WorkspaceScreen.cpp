#include "WorkspaceScreen.h"

#include "ComposerRules.h"
#include "FlowGroup.h"
#include "ImageCache.h"
#include "Logging.h"
#include "ShownImages.h"
#include "UsageTexts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace {

QVariantList choicesOf(const QList<ImageGenerationOptions::Choice> &choices, const QString &title)
{
    QVariantList list;
    for (const auto &choice : choices) {
        list.append(
            QVariantMap{{QStringLiteral("value"), choice.value},
                        {QStringLiteral("text"), QStringLiteral("%1 · %2").arg(title, choice.label)}});
    }
    return list;
}

} // namespace

WorkspaceScreen::WorkspaceScreen(WorkspaceServices services, QObject *parent)
    : QObject(parent), m_images(services.images), m_storage(services.storage),
      m_pictureFolderUrl(QUrl::fromLocalFile(services.pictureFolder)),
      m_workspace(std::make_unique<ChatWorkspace>(services, m_dialogs))
{
    ChatWorkspace *workspace = m_workspace.get();
    m_shownImages =
        std::make_unique<ShownImages>(*workspace->timeline(), *workspace->draft(), services.images);
    m_downloads = std::make_unique<ImageDownloadService>(*workspace->timeline(), m_dialogs);
    m_dialogs.setPreviewClient(workspace->chatService().http());
    // Queued: the preview that asks closes first, so the sheet opens over the workspace, not over it.
    connect(workspace->family(), &ImageFamily::historyRequested, this, &WorkspaceScreen::openFamilyHistory,
            Qt::QueuedConnection);

    const SessionList *sessions = workspace->sessionList();
    const Draft *draft = workspace->draft();
    const GenerationLock *lock = workspace->lock();
    for (auto signal : {&SessionList::sessionsChanged, &SessionList::activeSessionChanged})
        connect(sessions, signal, this, &WorkspaceScreen::sessionsChanged);
    connect(workspace->historyList(), &HistoryList::entriesChanged, this, &WorkspaceScreen::sessionsChanged);
    connect(workspace, &ChatWorkspace::upgradeStatusChanged, this, &WorkspaceScreen::sessionsChanged);
    connect(workspace, &ChatWorkspace::initializationChanged, this, &WorkspaceScreen::sessionsChanged);

    connect(lock, &GenerationLock::sendingChanged, this, &WorkspaceScreen::composerChanged);
    connect(draft, &Draft::attachmentsChanged, this, &WorkspaceScreen::composerChanged);
    connect(draft, &Draft::optionsChanged, this, &WorkspaceScreen::composerChanged);
    connect(sessions, &SessionList::activeSessionChanged, this, &WorkspaceScreen::composerChanged);
    connect(workspace->timeline(), &Timeline::stateChanged, this, &WorkspaceScreen::composerChanged);
    connect(workspace, &ChatWorkspace::initializationChanged, this, &WorkspaceScreen::composerChanged);

    connect(workspace->history(), &HistoryController::sheetRequested, this,
            &WorkspaceScreen::openHistorySheet);
    connect(workspace, &ChatWorkspace::initializationChanged, this, [this](bool initializing) {
        if (!initializing)
            Q_EMIT promptFocusRequested();
    });
    connect(lock, &GenerationLock::sendingChanged, this, [this, lock] {
        if (!lock->isSending())
            Q_EMIT promptFocusRequested();
    });
}

void WorkspaceScreen::openHistorySheet()
{
    if (m_historySheet)
        return;
    m_historySheet = new GeneratedImageHistorySheet(*m_workspace->historyList(), *m_workspace->history(),
                                                    m_workspace->prices(), m_storage, this);
    connect(m_historySheet, &GeneratedImageHistorySheet::sessionChosen, m_workspace->sessionActions(),
            &SessionActions::openSession);
    // The sheet's selection and search live as long as it is open; it goes once the view has closed it, so a
    // closing sheet keeps showing its cards.
    connect(m_historySheet, &GeneratedImageHistorySheet::closed, this, [this] {
        if (!m_historySheet)
            return;
        m_historySheet->deleteLater();
        m_historySheet = nullptr;
        Q_EMIT historySheetChanged();
    });
    Q_EMIT historySheetChanged();
}

void WorkspaceScreen::openFamilyHistory(const StoredImageRef &image)
{
    openHistorySheet();
    m_historySheet->showFamily(image);
}

WorkspaceScreen::~WorkspaceScreen() = default;

QVariantList WorkspaceScreen::sessions() const
{
    QVariantList list;
    const auto &active = m_workspace->sessionList()->activeSession();
    for (const ChatSessionInfo &session : m_workspace->sessionList()->sessions()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), session.id},
            {QStringLiteral("title"), session.title},
            {QStringLiteral("countText"), QStringLiteral("消息 %1 条").arg(session.messageCount)},
            {QStringLiteral("costText"),
             UsageTexts::totalCostText(session.usageByModel, m_workspace->prices())},
            {QStringLiteral("timeText"),
             QStringLiteral("最近使用 %1").arg(session.lastUsedAt().toShortText())},
            {QStringLiteral("isActive"), active && active->id == session.id},
        });
    }
    return list;
}

QString WorkspaceScreen::panelSubtitle() const
{
    const auto &active = m_workspace->sessionList()->activeSession();
    return active ? active->title : QStringLiteral("准备开始新的图像创作");
}

QString WorkspaceScreen::statusTitle() const
{
    const auto &active = m_workspace->sessionList()->activeSession();
    return active ? active->title : QString();
}

QString WorkspaceScreen::statusCount() const
{
    const auto &active = m_workspace->sessionList()->activeSession();
    return active ? QStringLiteral("消息 %1 条").arg(active->messageCount) : QString();
}

QString WorkspaceScreen::statusTime() const
{
    const auto &active = m_workspace->sessionList()->activeSession();
    return active ? QStringLiteral("最近活跃 %1").arg(active->lastUsedAt().toShortText()) : QString();
}

QString WorkspaceScreen::heroTitle() const
{
    // Until start-up has read the store, counts of zero would read as if the user's work were gone.
    if (m_workspace->isInitializing()) {
        const QString upgrade = m_workspace->upgradeStatus();
        return upgrade.isEmpty() ? QStringLiteral("正在载入本地会话与图片…") : upgrade;
    }
    const auto &active = m_workspace->sessionList()->activeSession();
    return active ? QStringLiteral("欢迎回到「%1」").arg(active->title) : QStringLiteral("欢迎使用 Velora");
}

QString WorkspaceScreen::heroSessions() const
{
    if (m_workspace->isInitializing())
        return QStringLiteral("载入中");
    return QStringLiteral("%1 个本地会话").arg(m_workspace->sessionList()->sessions().size());
}

QString WorkspaceScreen::heroImages() const
{
    if (m_workspace->isInitializing())
        return QStringLiteral("载入中");
    return QStringLiteral("%1 张图片").arg(m_workspace->historyList()->entries().size());
}

QString WorkspaceScreen::versionText() const
{
    return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

QVariantList WorkspaceScreen::pendingImages() const
{
    QVariantList list;
    for (const auto &image : m_workspace->draft()->attachments()) {
        list.append(QVariantMap{{QStringLiteral("source"), m_images.sourceFor(image.bytes())},
                                {QStringLiteral("fileName"), image.name()}});
    }
    return list;
}

QString WorkspaceScreen::pendingHeading() const
{
    return QStringLiteral("已选择参考图（%1 张）").arg(m_workspace->draft()->attachments().size());
}

QString WorkspaceScreen::referencePillText() const
{
    const auto count = m_workspace->draft()->attachments().size();
    return count == 0 ? QStringLiteral("参考图") : QStringLiteral("参考图 %1").arg(count);
}

QString WorkspaceScreen::sizePillText() const
{
    return QStringLiteral("尺寸 · %1")
        .arg(ImageGenerationOptions::displaySizeLabel(m_workspace->draft()->options().size()));
}

QString WorkspaceScreen::qualityPillText() const
{
    return QStringLiteral("质量 · %1")
        .arg(ImageGenerationOptions::displayQualityLabel(m_workspace->draft()->options().quality()));
}

QVariantList WorkspaceScreen::sizeChoices() const
{
    return choicesOf(ImageGenerationOptions::supportedSizes(), QStringLiteral("尺寸"));
}

QVariantList WorkspaceScreen::qualityChoices() const
{
    return choicesOf(ImageGenerationOptions::supportedQualities(), QStringLiteral("质量"));
}

QString WorkspaceScreen::composerHint() const
{
    return m_workspace->draft()->attachments().isEmpty()
               ? QStringLiteral("描述你想要的图片，例如：电影感海边日落、暖色调、超细节等...")
               : QStringLiteral("输入描述，结合参考图一起生成...");
}

bool WorkspaceScreen::promptEnabled() const
{
    return !m_workspace->lock()->isSending() && !m_workspace->isInitializing() && hasActiveSession();
}

bool WorkspaceScreen::referenceEnabled() const
{
    return !m_workspace->lock()->isSending() && hasActiveSession();
}

bool WorkspaceScreen::optionsEnabled() const
{
    return !m_workspace->lock()->isSending();
}

bool WorkspaceScreen::sendEnabled() const
{
    return !m_workspace->lock()->isSending() && hasActiveSession();
}

bool WorkspaceScreen::busy() const
{
    return m_workspace->lock()->isSending() || m_workspace->isInitializing();
}

bool WorkspaceScreen::olderPillVisible() const
{
    return !m_workspace->timeline()->messages().isEmpty() &&
           (m_workspace->timeline()->hasMoreMessages() || m_workspace->timeline()->isLoadingOlderMessages());
}

QString WorkspaceScreen::olderPillText() const
{
    return m_workspace->timeline()->isLoadingOlderMessages() ? QStringLiteral("正在载入更早消息")
                                                             : QStringLiteral("上滑可载入更早消息");
}

QString WorkspaceScreen::elapsedText(int seconds)
{
    if (seconds < 10)
        return {};
    if (seconds < 60)
        return QStringLiteral("已用时 %1 秒").arg(seconds);
    return QStringLiteral("已用时 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int WorkspaceScreen::reservedHeight(double screenWidth) const
{
    return ComposerRules::measureComposerReservedHeight(screenWidth,
                                                        !m_workspace->draft()->attachments().isEmpty());
}

void WorkspaceScreen::scrolledNearTop(double offsetFromTop)
{
    // The timeline asks for an older page when it is within 220 of its top.
    if (offsetFromTop <= 220 && !m_workspace->timeline()->isLoadingOlderMessages() &&
        m_workspace->timeline()->hasMoreMessages() && !m_workspace->timeline()->messages().isEmpty())
        m_workspace->timeline()->loadOlderMessages();
}

void WorkspaceScreen::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    m_dialogs.showNoticeFor(QStringLiteral("文字已复制"), 4000);
}

std::optional<GeneratedImageAsset> WorkspaceScreen::generatedImage(qint64 messageId, int index) const
{
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    if (!message || index < 0 || index >= message->generatedImages().size())
        return std::nullopt;
    return message->generatedImages()[index];
}

void WorkspaceScreen::quoteGeneratedImage(qint64 messageId, int index)
{
    if (const auto asset = generatedImage(messageId, index))
        m_workspace->composer()->quoteGeneratedImage(*asset, StoredImageRef::inMessage(messageId, index));
}

void WorkspaceScreen::quoteLocalImage(qint64 messageId, int index)
{
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    if (message && index >= 0 && index < message->localImages().size())
        m_workspace->composer()->quoteLocalImage(message->localImages()[index],
                                                 StoredImageRef::inMessage(messageId, index));
}

void WorkspaceScreen::startInpaint(qint64 messageId, int index)
{
    if (const auto asset = generatedImage(messageId, index))
        m_workspace->edits()->inpaintFromPreview(*asset, StoredImageRef::inMessage(messageId, index));
}

void WorkspaceScreen::keepOnlyBrushedRegion(qint64 messageId)
{
    m_workspace->edits()->keepOnlyBrushedRegion(messageId);
}

void WorkspaceScreen::startOutpaint(qint64 messageId, int index)
{
    if (const auto asset = generatedImage(messageId, index))
        m_workspace->edits()->outpaint(*asset, StoredImageRef::inMessage(messageId, index));
}

void WorkspaceScreen::acknowledgePrivacyNotice(int requestId)
{
    fireAndForget(acknowledgeFlow(requestId), lcUi());
}

QCoro::Task<> WorkspaceScreen::acknowledgeFlow(int requestId)
{
    if (co_await m_lifetime.guard(m_workspace->privacy()->acknowledgeNotice()))
        m_dialogs.answer(requestId, true);
}
