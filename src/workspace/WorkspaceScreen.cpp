#include "WorkspaceScreen.h"

#include "ComposerRules.h"
#include "ImageRegistry.h"
#include "LocalStorageService.h"
#include "WorkspaceLayout.h"

#include <QClipboard>
#include <QGuiApplication>

#include <qcoro/qcorosignal.h>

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

WorkspaceScreen::WorkspaceScreen(QObject *parent)
    : QObject(parent), m_workspace(std::make_unique<ChatWorkspace>(LocalStorageService::instance(), *this))
{
    ChatWorkspace *workspace = m_workspace.get();
    for (auto signal : {&ChatWorkspace::sessionsChanged, &ChatWorkspace::activeSessionChanged,
                        &ChatWorkspace::historyChanged}) {
        connect(workspace, signal, this, &WorkspaceScreen::sessionsChanged);
    }
    for (auto signal : {&ChatWorkspace::stateChanged, &ChatWorkspace::pendingAttachmentsChanged,
                        &ChatWorkspace::generationOptionsChanged, &ChatWorkspace::activeSessionChanged}) {
        connect(workspace, signal, this, &WorkspaceScreen::composerChanged);
    }
    MessageListModel *messages = workspace->messageModel();
    connect(messages, &QAbstractItemModel::modelReset, this, &WorkspaceScreen::publishImages);
    connect(messages, &QAbstractItemModel::rowsInserted, this, &WorkspaceScreen::publishImages);
    connect(messages, &QAbstractItemModel::rowsRemoved, this, &WorkspaceScreen::publishImages);
    connect(messages, &QAbstractItemModel::dataChanged, this, &WorkspaceScreen::publishImages);
    connect(workspace, &ChatWorkspace::pendingAttachmentsChanged, this, &WorkspaceScreen::publishImages);
}

WorkspaceScreen::~WorkspaceScreen() = default;

void WorkspaceScreen::publishImages()
{
    QHash<QString, QByteArray> images;
    const auto add = [&](const QByteArray &bytes) { images.insert(ImageRegistry::keyFor(bytes), bytes); };
    for (const ChatMessage &message : m_workspace->messages()) {
        for (const auto &image : message.localImages())
            add(image.bytes());
        for (const auto &image : message.generatedImages()) {
            if (image.hasBytes())
                add(*image.imageBytes());
        }
    }
    for (const auto &image : m_workspace->pendingAttachments())
        add(image.bytes());
    ImageRegistry::instance().publish(QStringLiteral("workspace"), std::move(images));
}

QVariantList WorkspaceScreen::sessions() const
{
    QVariantList list;
    const auto &active = m_workspace->activeSession();
    for (const ChatSessionInfo &session : m_workspace->sessions()) {
        list.append(QVariantMap{
            {QStringLiteral("id"), session.id},
            {QStringLiteral("title"), session.title},
            {QStringLiteral("countText"), QStringLiteral("消息 %1 条").arg(session.messageCount)},
            {QStringLiteral("timeText"),
             QStringLiteral("最近使用 %1").arg(ComposerRules::formatTime(session.lastUsedAt()))},
            {QStringLiteral("isActive"), active && active->id == session.id},
        });
    }
    return list;
}

QString WorkspaceScreen::panelSubtitle() const
{
    const auto &active = m_workspace->activeSession();
    return active ? active->title : QStringLiteral("准备开始新的图像创作");
}

QString WorkspaceScreen::statusTitle() const
{
    const auto &active = m_workspace->activeSession();
    return active ? active->title : QString();
}

QString WorkspaceScreen::statusCount() const
{
    const auto &active = m_workspace->activeSession();
    return active ? QStringLiteral("消息 %1 条").arg(active->messageCount) : QString();
}

QString WorkspaceScreen::statusTime() const
{
    const auto &active = m_workspace->activeSession();
    return active ? QStringLiteral("最近活跃 %1").arg(ComposerRules::formatTime(active->lastUsedAt()))
                  : QString();
}

QString WorkspaceScreen::heroTitle() const
{
    const auto &active = m_workspace->activeSession();
    return active ? QStringLiteral("欢迎回到「%1」").arg(active->title) : QStringLiteral("欢迎使用 Velora");
}

QString WorkspaceScreen::heroSessions() const
{
    return QStringLiteral("%1 个本地会话").arg(m_workspace->sessions().size());
}

QString WorkspaceScreen::heroImages() const
{
    return QStringLiteral("%1 张图片").arg(m_workspace->generatedImageHistory().size());
}

QString WorkspaceScreen::versionText() const
{
    return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

QVariantList WorkspaceScreen::pendingImages() const
{
    QVariantList list;
    for (const auto &image : m_workspace->pendingAttachments()) {
        list.append(QVariantMap{{QStringLiteral("source"), ImageRegistry::sourceFor(image.bytes())},
                                {QStringLiteral("fileName"), image.name()}});
    }
    return list;
}

QString WorkspaceScreen::pendingHeading() const
{
    return QStringLiteral("已选择参考图（%1 张）").arg(m_workspace->pendingAttachments().size());
}

QString WorkspaceScreen::referencePillText() const
{
    const auto count = m_workspace->pendingAttachments().size();
    return count == 0 ? QStringLiteral("参考图") : QStringLiteral("参考图 %1").arg(count);
}

QString WorkspaceScreen::sizePillText() const
{
    return QStringLiteral("尺寸 · %1")
        .arg(ImageGenerationOptions::displaySizeLabel(m_workspace->generationOptions().size()));
}

QString WorkspaceScreen::qualityPillText() const
{
    return QStringLiteral("质量 · %1")
        .arg(ImageGenerationOptions::displayQualityLabel(m_workspace->generationOptions().quality()));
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
    return m_workspace->pendingAttachments().isEmpty()
               ? QStringLiteral("描述你想要的图片，例如：电影感海边日落、暖色调、超细节等...")
               : QStringLiteral("输入描述，结合参考图一起生成...");
}

bool WorkspaceScreen::promptEnabled() const
{
    return !m_workspace->isSending() && !m_workspace->isInitializing() && hasActiveSession();
}

bool WorkspaceScreen::referenceEnabled() const
{
    return !m_workspace->isSending() && hasActiveSession();
}

bool WorkspaceScreen::optionsEnabled() const
{
    return !m_workspace->isSending();
}

bool WorkspaceScreen::sendEnabled() const
{
    return !m_workspace->isSending() && hasActiveSession();
}

bool WorkspaceScreen::busy() const
{
    return m_workspace->isSending() || m_workspace->isInitializing();
}

bool WorkspaceScreen::olderPillVisible() const
{
    return !m_workspace->messages().isEmpty() &&
           (m_workspace->hasMoreMessages() || m_workspace->isLoadingOlderMessages());
}

QString WorkspaceScreen::olderPillText() const
{
    return m_workspace->isLoadingOlderMessages() ? QStringLiteral("正在载入更早消息")
                                                 : QStringLiteral("上滑可载入更早消息");
}

bool WorkspaceScreen::isWide(double windowWidth) const
{
    return WorkspaceLayout::isWide(windowWidth);
}

double WorkspaceScreen::inlinePanelWidth(double windowWidth) const
{
    return WorkspaceLayout::inlinePanelWidth(windowWidth);
}

double WorkspaceScreen::outerGap(double windowWidth) const
{
    return WorkspaceLayout::outerGap(windowWidth);
}

double WorkspaceScreen::timelineColumnWidth(double availableWidth, double windowWidth) const
{
    return WorkspaceLayout::timelineColumnWidth(availableWidth, windowWidth);
}

double WorkspaceScreen::composerWidth(double availableWidth, double windowWidth) const
{
    return WorkspaceLayout::composerWidth(availableWidth, windowWidth);
}

double WorkspaceScreen::bubbleTextWidth(bool isUser, double windowWidth) const
{
    return WorkspaceLayout::bubbleTextWidth(isUser, windowWidth);
}

bool WorkspaceScreen::composerControlsInOneRow(double panelWidth) const
{
    return WorkspaceLayout::composerControlsInOneRow(panelWidth);
}

double WorkspaceScreen::placeholderAspectRatio(const QString &size) const
{
    return WorkspaceLayout::placeholderAspectRatio(size);
}

int WorkspaceScreen::reservedHeight(double screenWidth) const
{
    return ComposerRules::measureComposerReservedHeight(screenWidth,
                                                        !m_workspace->pendingAttachments().isEmpty());
}

void WorkspaceScreen::scrolledNearTop(double offsetFromTop)
{
    // The timeline asks for an older page when it is within 220 of its top.
    if (offsetFromTop <= 220 && !m_workspace->isLoadingOlderMessages() && m_workspace->hasMoreMessages() &&
        !m_workspace->messages().isEmpty())
        m_workspace->loadOlderMessagesForActiveSession();
}

void WorkspaceScreen::copyText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    Q_EMIT noticeRequested(QStringLiteral("文字已复制"), 4000);
}

std::optional<GeneratedImageAsset> WorkspaceScreen::generatedImageAt(int row, int index) const
{
    const auto &messages = m_workspace->messages();
    if (row < 0 || row >= messages.size() || index < 0 || index >= messages[row].generatedImages().size())
        return std::nullopt;
    return messages[row].generatedImages()[index];
}

void WorkspaceScreen::quoteGeneratedImage(int row, int index)
{
    if (const auto asset = generatedImageAt(row, index))
        m_workspace->quoteGeneratedImageAsReference(*asset);
}

void WorkspaceScreen::quoteLocalImage(int row, int index)
{
    const auto &messages = m_workspace->messages();
    if (row >= 0 && row < messages.size() && index >= 0 && index < messages[row].localImages().size())
        m_workspace->quoteLocalImageAsReference(messages[row].localImages()[index]);
}

void WorkspaceScreen::startInpaint(int row, int index)
{
    if (const auto asset = generatedImageAt(row, index))
        m_workspace->handleInpaintFromGeneratedImage(*asset);
}

void WorkspaceScreen::startOutpaint(int row, int index)
{
    if (const auto asset = generatedImageAt(row, index))
        m_workspace->handleOutpaintFromGeneratedImage(*asset);
}

void WorkspaceScreen::keepOnlyBrushedRegion(int row)
{
    const auto &messages = m_workspace->messages();
    if (row >= 0 && row < messages.size() && messages[row].id())
        m_workspace->keepOnlyBrushedRegion(*messages[row].id());
}

void WorkspaceScreen::showComingSoon(const QString &feature)
{
    showNotice(QStringLiteral("%1即将开放，敬请期待。").arg(feature));
}

void WorkspaceScreen::showError(const QString &message)
{
    Q_EMIT errorRequested(message);
}

void WorkspaceScreen::showNotice(const QString &message)
{
    Q_EMIT noticeRequested(message, 0);
}

void WorkspaceScreen::answer(int requestId, const QVariant &value)
{
    Q_EMIT answered(requestId, value);
}

QCoro::Task<QVariant> WorkspaceScreen::awaitAnswer(int requestId)
{
    while (true) {
        const auto [id, value] = co_await qCoro(this, &WorkspaceScreen::answered);
        if (id == requestId)
            co_return value;
    }
}

QCoro::Task<bool> WorkspaceScreen::confirm(QString title, QString text, QString confirmLabel)
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT confirmRequested(id, title, text, confirmLabel);
    co_return (co_await std::move(answer)).toBool();
}

QCoro::Task<std::optional<QString>> WorkspaceScreen::askSessionTitle(QString currentTitle)
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT renameRequested(id, currentTitle);
    const QVariant value = co_await std::move(answer);
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<bool> WorkspaceScreen::confirmExitDuringGeneration()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT exitQuestionRequested(id);
    co_return (co_await std::move(answer)).toBool();
}

QCoro::Task<std::optional<InpaintRequest>> WorkspaceScreen::openInpaintEditor(GeneratedImageAsset image)
{
    const QPointer<InpaintEditor> editor =
        new InpaintEditor(std::move(image), m_workspace->chatService().http(), this);
    Q_EMIT inpaintEditorRequested(editor);
    if (!editor->isClosed())
        co_await qCoro(editor.get(), &InpaintEditor::closed);
    std::optional<InpaintRequest> result = editor ? editor->result() : std::nullopt;
    if (editor)
        editor->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<OutpaintRequest>> WorkspaceScreen::askOutpaintRequest()
{
    const QPointer<OutpaintConfig> config = new OutpaintConfig(this);
    Q_EMIT outpaintDialogRequested(config);
    if (!config->isClosed())
        co_await qCoro(config.get(), &OutpaintConfig::closed);
    std::optional<OutpaintRequest> result = config ? config->result() : std::nullopt;
    if (config)
        config->deleteLater();
    co_return result;
}
