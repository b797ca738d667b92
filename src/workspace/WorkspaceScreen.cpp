/*
 * Connects the workspace's controllers to the QML screen. The constructor builds the view objects
 * from the parts of one ChatWorkspace and forwards start-up, clipboard and focus changes; after
 * that, menu choices and shortcuts are dispatched to the controller concerned. Messages are looked
 * up again by id for each call, so a message that has gone yields an empty menu or no action.
 * Copying runs as coroutines started without waiting, their awaits guarded by a lifetime token.
 * The history sheet exists only while open.
 */
#include "WorkspaceScreen.h"

#include "ComposerRules.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "ShownImages.h"

#include "BackgroundTask.h"
#include "LocalStorageService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

// Members are initialised in the header's declaration order, not the order written here: m_dialogs
// must precede m_workspace, which receives it, and m_workspace must precede the views, which take
// references to its parts.
WorkspaceScreen::WorkspaceScreen(WorkspaceServices services, QObject *parent)
    : QObject(parent), m_storage(services.storage), m_images(services.images),
      m_pictureFolderUrl(QUrl::fromLocalFile(services.pictureFolder)),
      m_workspace(std::make_unique<ChatWorkspace>(services, m_dialogs)),
      m_sessionsView(*m_workspace->sessionList(), *m_workspace->historyList(), *m_workspace->lock(),
                     *m_workspace->queue(), m_workspace->prices()),
      m_composerView(*m_workspace->draft(), *m_workspace->lock(), *m_workspace->sessionList(),
                     services.images, m_workspace->chatService()),
      m_timelineView(*m_workspace->timeline(), *m_workspace->queue(), services.images),
      m_drags(services.storage, services.images)
{
    ChatWorkspace *workspace = m_workspace.get();
    m_shownImages =
        std::make_unique<ShownImages>(*workspace->timeline(), *workspace->draft(), services.images);
    m_stories = std::make_unique<ImageStorySource>(m_storage, *workspace->sessionList(), *workspace->draft());
    // Takes a raw pointer to m_stories, so that is created first; being declared earlier in the
    // class, it is also destroyed after m_downloads.
    m_downloads = std::make_unique<ImageDownloadService>(*workspace->timeline(), m_dialogs, m_stories.get(),
                                                         &services.desktop);
    // Queued: the preview that asks closes first, so the sheet opens over the workspace, not the preview.
    connect(workspace->family(), &ImageFamily::historyRequested, this, &WorkspaceScreen::openFamilyHistory,
            Qt::QueuedConnection);

    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &WorkspaceScreen::clipboardChanged);

    const GenerationLock *lock = workspace->lock();
    // One function for both signals, reading the current state from the workspace instead of
    // signal arguments, so it can also be called directly.
    const auto showStartup = [this, workspace] {
        m_sessionsView.setStartup(workspace->isInitializing(), workspace->upgradeStatus());
        m_composerView.setInitializing(workspace->isInitializing());
    };
    // The signals report later changes only; this call gives the views their starting state.
    showStartup();
    connect(workspace, &ChatWorkspace::initializationChanged, this, showStartup);
    connect(workspace, &ChatWorkspace::upgradeStatusChanged, this, showStartup);
    connect(workspace, &ChatWorkspace::clearingStatusChanged, this,
            [this, workspace] { m_sessionsView.setClearingStatus(workspace->clearingStatus()); });

    connect(workspace->history(), &HistoryController::sheetRequested, this,
            &WorkspaceScreen::openHistorySheet);
    connect(workspace, &ChatWorkspace::initializationChanged, this, [this](bool initializing) {
        if (!initializing)
            Q_EMIT promptFocusRequested();
    });
    // The signal covers both directions of the change; focus is requested only when sending has
    // ended.
    connect(lock, &GenerationLock::sendingChanged, this, [this, lock] {
        if (!lock->isSending())
            Q_EMIT promptFocusRequested();
    });
}

void WorkspaceScreen::openHistorySheet()
{
    // An open sheet is kept with its state. Either way m_historySheet is set when this method
    // returns, and callers dereference it without a check.
    if (m_historySheet)
        return;
    m_historySheet = new GeneratedImageHistorySheet(*m_workspace->historyList(), *m_workspace->history(),
                                                    m_workspace->prices(), m_storage, this);
    connect(m_historySheet, &GeneratedImageHistorySheet::exportRequested, m_workspace->exports(),
            &ExportController::exportEntries);
    connect(m_historySheet, &GeneratedImageHistorySheet::sessionChosen, m_workspace->sessionActions(),
            &SessionActions::openSession);
    // The sheet's selection and search live as long as it is open; it goes once the view has closed it, so a
    // closing sheet keeps showing its cards.
    connect(m_historySheet, &GeneratedImageHistorySheet::closed, this, [this] {
        // A repeated closed signal finds the pointer already cleared and does nothing.
        if (!m_historySheet)
            return;
        // The sheet is the sender of the signal being handled, so it is deleted later, from the
        // event loop. The pointer is cleared by hand at once: QPointer would do so only on the
        // actual deletion, and until then QML would read the old sheet and openHistorySheet()
        // would refuse to make a new one.
        m_historySheet->deleteLater();
        m_historySheet = nullptr;
        Q_EMIT historySheetChanged();
    });
    Q_EMIT historySheetChanged();
}

void WorkspaceScreen::runShortcut(KeyboardShortcuts::Action action)
{
    ChatWorkspace &workspace = *m_workspace;
    switch (action) {
    case KeyboardShortcuts::NewSession:
        // The key is pressed to write the new session's first prompt: the keys that follow go into it,
        // wherever the focus was.
        workspace.sessionActions()->createSession();
        Q_EMIT promptFocusRequested();
        break;
    case KeyboardShortcuts::SearchHistory:
        openHistorySheet();
        // Also applies to a sheet that was already open, since openHistorySheet() then returns
        // without replacing it.
        m_historySheet->setSearchFirst(true);
        break;
    case KeyboardShortcuts::OpenHistory:
        // Goes through the history controller, whose sheetRequested signal is connected to
        // openHistorySheet().
        workspace.history()->showGeneratedImageHistory();
        break;
    case KeyboardShortcuts::OpenTemplates:
        workspace.templates()->openLibrary();
        break;
    case KeyboardShortcuts::OpenPrivacy:
        workspace.privacy()->showSheet();
        break;
    case KeyboardShortcuts::ShowShortcuts:
        Q_EMIT shortcutSheetRequested();
        break;
    case KeyboardShortcuts::Quit:
        workspace.requestExit();
        break;
    // These rows have byWindow false, so windowShortcuts() does not list them. They are spelled
    // out instead of using a default, which lets the compiler warn about a new action that has no
    // case.
    case KeyboardShortcuts::Send:
    case KeyboardShortcuts::NewLine:
    case KeyboardShortcuts::Stop:
    case KeyboardShortcuts::PasteImage:
        break;
    }
}

void WorkspaceScreen::openFamilyHistory(const StoredImageRef &image)
{
    openHistorySheet();
    m_historySheet->showFamily(image);
}

// Defaulted here because the header only forward-declares ShownImages, and the unique_ptr holding
// it needs the complete type to delete it.
WorkspaceScreen::~WorkspaceScreen() = default;

QString WorkspaceScreen::versionText() const
{
    return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

int WorkspaceScreen::reservedHeight(double screenWidth, bool hasPendingImages, double composerHeight)
{
    return ComposerRules::measureComposerReservedHeight(screenWidth, hasPendingImages, composerHeight);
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
    // Returned by value, so the caller's asset does not depend on the message staying in the
    // model.
    return message->generatedImages()[index];
}

QVariantList WorkspaceScreen::imageMenu(qint64 messageId, int index) const
{
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    if (!message || index < 0 || index >= message->generatedImages().size())
        return {};
    // A non-empty path means a saved file is known for this image; that and whether the message
    // has an id of its own select the entries.
    const bool saved = !m_downloads->savedFile(messageId, index).isEmpty();
    return ContextMenus::entries(ContextMenus::imageActions(saved, message->id().has_value()));
}

QVariantList WorkspaceScreen::localImageMenu(qint64 messageId, int index) const
{
    return m_workspace->timeline()->model()->localImageAt(messageId, index)
               ? ContextMenus::entries(ContextMenus::localImageActions())
               : QVariantList();
}

QVariantList WorkspaceScreen::messageMenu(qint64 messageId) const
{
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    return message ? ContextMenus::entries(ContextMenus::messageActions(message->role() == Role::user,
                                                                        !message->text().isEmpty()))
                   : QVariantList();
}

void WorkspaceScreen::runMenuAction(ContextMenus::Action action, qint64 messageId, int index)
{
    // The message may have left the timeline while its menu was open; the action is then dropped.
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    if (!message)
        return;
    switch (action) {
    case ContextMenus::CopyImage:
        copyImage(messageId, index);
        break;
    case ContextMenus::CopyPrompt:
        copyPrompt(messageId);
        break;
    case ContextMenus::SaveImage:
        m_downloads->save(messageId, index);
        break;
    case ContextMenus::ShowSavedFile:
        // With no saved file known, nothing is revealed.
        if (const QString path = m_downloads->savedFile(messageId, index); !path.isEmpty())
            m_downloads->revealFile(path);
        break;
    case ContextMenus::QuoteImage:
        m_workspace->composer()->quoteGeneratedImage(messageId, index);
        break;
    case ContextMenus::Inpaint:
        m_workspace->edits()->inpaintFromPreview(messageId, index);
        break;
    case ContextMenus::Outpaint:
        m_workspace->edits()->outpaint(messageId, index);
        break;
    case ContextMenus::ShowLineage:
        openFamilyHistory(StoredImageRef::inMessage(messageId, index));
        break;
    case ContextMenus::CopyText:
        copyText(message->text());
        break;
    case ContextMenus::CopyLocalImage:
        // The bytes and type are passed by value, so the copy continues after this attachment
        // object is gone.
        if (const auto attachment = m_workspace->timeline()->model()->localImageAt(messageId, index))
            fireAndForget(copyImageBytes(attachment->bytes(), attachment->mimeType()), lcUi());
        break;
    case ContextMenus::QuoteLocalImage:
        m_workspace->composer()->quoteLocalImage(messageId, index);
        break;
    case ContextMenus::CopyIntoComposer: {
        // Added after what is being written, never over it.
        Draft &draft = *m_workspace->draft();
        // An empty draft takes the message's text alone, without a leading line break; a draft "a"
        // and a message "b" give "a", a line break, "b".
        draft.replaceText(draft.text().isEmpty() ? message->text()
                                                 : draft.text() + QLatin1Char('\n') + message->text());
        Q_EMIT promptFocusRequested();
        break;
    }
    }
}

void WorkspaceScreen::copyImage(qint64 messageId, int index)
{
    fireAndForget(copyImageFlow(messageId, index), lcUi());
}

QCoro::Task<> WorkspaceScreen::copyImageFlow(qint64 messageId, int index)
{
    // Every await below goes through this token. It comes from m_lifetime, the last member and so
    // the first destroyed, which ties the flow to the screen whose members it uses after resuming.
    const auto alive = m_lifetime.token();
    const std::optional<GeneratedImageAsset> asset =
        co_await alive.guard(m_workspace->timeline()->generatedImage(messageId, index));
    QByteArray bytes;
    // Bytes at hand are preferred to a download. With no asset, or one with neither bytes nor URL,
    // the array stays empty and copyImageBytes() shows the failure notice.
    if (asset && asset->hasBytes())
        bytes = *asset->imageBytes();
    else if (asset && asset->hasUrl())
        bytes = co_await alive.guard(m_images.fetchRemote(*asset->imageUrl()));
    // The empty type for a missing asset never reaches the clipboard, because empty bytes end that
    // call first.
    co_await alive.guard(copyImageBytes(bytes, asset ? asset->mimeType() : QString()));
}

// Parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
QCoro::Task<> WorkspaceScreen::copyImageBytes(QByteArray bytes, QString mimeType)
{
    const auto alive = m_lifetime.token();
    // Decoding runs in the background to keep the interface responsive, with the lambda holding
    // its own shared copy of the bytes. Empty input skips the task and yields a null picture.
    const QImage picture = bytes.isEmpty() ? QImage() : co_await alive.guard(runInBackground([bytes] {
        return ImageCache::decodeAtSize(bytes, QSize());
    }));
    // Checked before the clipboard is touched, so bytes that cannot be decoded leave its previous
    // content in place.
    if (picture.isNull()) {
        m_dialogs.showNotice(QStringLiteral("暂时无法复制这张图片，请稍后重试。"));
        co_return;
    }
    // The file's own bytes under its type, for programs that take them as they are, and the picture for
    // those that ask for another type.
    auto *data = new QMimeData;
    data->setData(mimeType, bytes);
    data->setImageData(picture);
    // The clipboard takes ownership of the data object; it must not be deleted or used afterwards.
    QGuiApplication::clipboard()->setMimeData(data);
    m_dialogs.showNoticeFor(QStringLiteral("图片已复制"), 4000);
}

void WorkspaceScreen::copyPrompt(qint64 messageId)
{
    fireAndForget(copyPromptFlow(messageId), lcUi());
}

QCoro::Task<> WorkspaceScreen::copyPromptFlow(qint64 messageId)
{
    const auto alive = m_lifetime.token();
    const ChatMessage *message = m_workspace->timeline()->model()->findById(messageId);
    if (!message)
        co_return;
    // A user's message is its own prompt; an answer uses the prompt recorded on it, or an empty
    // string when there is none.
    QString prompt = message->role() == Role::user ? message->text() : message->prompt().value_or(QString());
    // Only an answer with an id can be looked up in storage. The message pointer is last used to
    // pass that id: the model may change during the wait, so the code after it works with the
    // loaded request alone.
    if (prompt.isEmpty() && message->role() != Role::user && message->id()) {
        const std::optional<GenerationRequest> request =
            co_await alive.guard(m_storage.loadRequestForAnswer(*message->id()));
        prompt = request ? request->prompt : QString();
    }
    if (prompt.isEmpty()) {
        m_dialogs.showNotice(QStringLiteral("这张图片没有记录提示词。"));
        co_return;
    }
    QGuiApplication::clipboard()->setText(prompt);
    m_dialogs.showNoticeFor(QStringLiteral("提示词已复制"), 4000);
}

void WorkspaceScreen::dragImage(QQuickItem *from, qint64 messageId, int index)
{
    if (const auto asset = generatedImage(messageId, index))
        fireAndForget(m_drags.drag(from, *asset), lcUi());
}

void WorkspaceScreen::dragHistoryImage(QQuickItem *from, qint64 entryId)
{
    // Entries are looked up among the open sheet's cards, so without a sheet there is nothing to
    // drag.
    if (!m_historySheet)
        return;
    for (const GeneratedImageHistoryEntry &entry : m_historySheet->cards()->entries()) {
        if (entry.id == entryId) {
            fireAndForget(m_drags.drag(from, entry.asset, entry.id), lcUi());
            return;
        }
    }
}

bool WorkspaceScreen::clipboardHasImages() const
{
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    return clipboard && ComposerController::offersImages(*clipboard);
}

bool WorkspaceScreen::pasteIntoComposer()
{
    // The clipboard owns this object and may invalidate it once control returns to the event loop,
    // so it is fetched anew for each call and not stored. A null result counts as nothing taken,
    // which leaves the paste to the prompt.
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    return clipboard && m_workspace->composer()->pasteFrom(*clipboard);
}

QString WorkspaceScreen::queueLine(double jobId, double nowMs) const
{
    const GenerationQueue &queue = *m_workspace->queue();
    // QML numbers are doubles, hence the parameter type; whole ids convert back exactly up to
    // 2^53.
    const GenerationQueue::Job *job = queue.find(quint64(jobId));
    if (!job)
        return {};
    static constexpr int kPromptShown = 12;
    const std::optional<ChatSessionInfo> session = m_workspace->sessionList()->byId(job->sessionId);
    // Collapses line breaks and runs of spaces, so the prompt fits on one line and the limit
    // counts visible text.
    const QString prompt = job->prompt.simplified();
    // A session no longer in the list gets a generic title. A prompt of 15 characters becomes its
    // first 12 plus an ellipsis; one of exactly 12 is shown whole.
    QStringList parts{session ? session->title : QStringLiteral("会话"),
                      prompt.size() > kPromptShown ? prompt.left(kPromptShown) + u'…' : prompt};
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(nowMs));
    QString status = queue.statusText(job->id, now);
    // An empty queue status is taken to mean the job is running: the line then gives the time from
    // startedAt to nowMs, or just the running label when the elapsed text is empty.
    if (status.isEmpty()) {
        const QString elapsed = TimelineView::elapsedText(int(job->startedAt.secsTo(now)));
        status = elapsed.isEmpty() ? QStringLiteral("生成中") : QStringLiteral("生成中，") + elapsed;
    }
    parts << status;
    // Drops blank parts, such as the prompt of a job that has none, so no two separators stand
    // side by side.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

void WorkspaceScreen::openJobSession(double jobId)
{
    // A job that has left the queue since its line was drawn is not found, and the click does
    // nothing.
    if (const GenerationQueue::Job *job = m_workspace->queue()->find(quint64(jobId)))
        m_workspace->sessionActions()->openSession(job->sessionId);
}
