#pragma once

#include "ChatSessionInfo.h"
#include "EditRequests.h"
#include "FlowGroup.h"
#include "GeneratedImageHistoryEntry.h"
#include "GenerationLock.h"
#include "HttpClient.h"
#include "Lifetime.h"
#include "Logging.h"
#include "MessageListModel.h"
#include "OpenAIChatService.h"
#include "UpdateFlow.h"
#include "UpdateService.h"

#include <QObject>
#include <QTimer>
#include <QUrl>

#include <optional>

class Desktop;
class ImageCache;
class LocalStorageService;
class Settings;
class WorkspaceDialogs;

/// What the application hands the workspace: the store, the image API settings, the owner of shown images
/// and the desktop operations. All of them outlive the workspace.
struct WorkspaceServices
{
    LocalStorageService &storage;
    const Settings &settings;
    ImageCache &images;
    Desktop &desktop;
    /// Where updates come from and what they replace; the default makes no update check.
    UpdateConfig update = {};
    /// The per-user settings folder, where the user's own price file may lie; none reads no such file.
    std::optional<QString> userSettingsFolder = std::nullopt;
};

/// The state of the workspace screen and every flow that changes it: start-up, the timeline's pages,
/// sending, session actions and the composer.
///
/// Every flow is a coroutine started by a plain method; after each wait it checks that the workspace
/// still exists before it touches state or asks the screen for anything.
class ChatWorkspace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MessageListModel *messages READ messageModel CONSTANT)
    Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerTextChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingOlderMessages READ isLoadingOlderMessages NOTIFY stateChanged)
    Q_PROPERTY(bool hasMoreMessages READ hasMoreMessages NOTIFY stateChanged)
    Q_PROPERTY(bool hasMoreHistory READ hasMoreHistory NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMoreHistory READ isLoadingMoreHistory NOTIFY stateChanged)
    Q_PROPERTY(bool isDragHovering READ isDragHovering WRITE setDragHovering NOTIFY stateChanged)
    Q_PROPERTY(UpdateFlow *updates READ updates CONSTANT)
    Q_PROPERTY(bool retainReferenceImages READ retainReferenceImages NOTIFY retainReferenceImagesChanged)
    Q_PROPERTY(QString upgradeStatus READ upgradeStatus NOTIFY upgradeStatusChanged)

public:
    ChatWorkspace(WorkspaceServices services, WorkspaceDialogs &dialogs, QObject *parent = nullptr);
    ~ChatWorkspace() override;

    // State
    MessageListModel *messageModel() { return &m_messages; }
    const QList<ChatMessage> &messages() const { return m_messages.messages(); }
    const QList<ChatSessionInfo> &sessions() const { return m_sessions; }
    const QList<GeneratedImageHistoryEntry> &generatedImageHistory() const { return m_history; }
    const std::optional<ChatSessionInfo> &activeSession() const { return m_activeSession; }
    const QList<ChatImageAttachment> &pendingAttachments() const { return m_pendingAttachments; }
    const ImageGenerationOptions &generationOptions() const { return m_generationOptions; }
    /// What answers cost: the shipped prices with the user's price file merged over them.
    const ImagePriceTable &prices() const { return m_prices; }
    QString composerText() const { return m_composerText; }
    void setComposerText(const QString &text);
    bool retainReferenceImages() const { return m_retainReferenceImages; }
    bool isSending() const { return m_lock.isSending(); }
    bool isInitializing() const { return m_isInitializing; }
    bool isLoadingOlderMessages() const { return m_isLoadingOlderMessages; }
    bool hasMoreMessages() const { return m_hasMoreMessages; }
    bool isLoadingMoreHistory() const { return m_isLoadingMoreHistory; }
    bool hasMoreHistory() const { return m_hasMoreHistory; }
    bool isDragHovering() const { return m_isDragHovering; }
    /// True while a flow started here has not ended (it may be waiting for a dialog, the store or the
    /// network).
    bool hasRunningFlows() const { return m_flows.isRunning(); }
    void setDragHovering(bool hovering);
    /// While start-up brings a store file from an earlier release up to date: what the user is told, with
    /// the share done; empty otherwise.
    QString upgradeStatus() const { return upgradeStatusFor(m_upgradeProgress); }
    static QString upgradeStatusFor(std::optional<double> progress);
    OpenAIChatService &chatService() { return m_chatService; }
    /// The update offer, progress and final dialogs; the check starts with start().
    UpdateFlow *updates() { return &m_updates; }

    // Start-up and timeline
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadOlderMessagesForActiveSession();
    /// Asks before closing during a generation; emits exitApproved() when the window may close.
    Q_INVOKABLE void requestExit();

    // Sending
    Q_INVOKABLE void handleSend();

    // Session actions
    Q_INVOKABLE void createSession();
    Q_INVOKABLE void openSession(qint64 sessionId);
    Q_INVOKABLE void renameSession(qint64 sessionId);
    Q_INVOKABLE void deleteSession(qint64 sessionId);
    Q_INVOKABLE void clearMessages();
    static std::optional<ChatSessionInfo> findSessionById(const QList<ChatSessionInfo> &sessions, qint64 id);

    /// The session to show after start-up or after the open one was deleted: the last used one, activated,
    /// or a new one when none is left; with the session list as it is afterwards.
    struct OpenedSession
    {
        ChatSessionInfo session;
        QList<ChatSessionInfo> sessions;
    };
    /// Ends with OwnerGone when the workspace goes away during one of the waits.
    static QCoro::Task<OpenedSession> openLatestOrNewSession(LocalStorageService &storage,
                                                             Lifetime::Token alive);

    // Image history
    /// Asks the screen to open the history sheet.
    Q_INVOKABLE void showGeneratedImageHistory();
    /// Appends the next page of the history, unless one is loading or the end was reached.
    Q_INVOKABLE void loadMoreGeneratedImageHistory();
    /// Asks, deletes the entries, then reloads the history, the open session's newest page and the session
    /// list together. False when the deletion failed (the error dialog has been shown); true otherwise,
    /// the user's "取消" included.
    QCoro::Task<bool> deleteGeneratedImageHistoryEntries(QList<qint64> ids);

    // Composer
    void appendSelectedImageAttachments(const QList<ChatImageAttachment> &attachments);
    Q_INVOKABLE void removeSelectedImageAt(int position);
    Q_INVOKABLE void updateGenerationSize(const QString &size);
    Q_INVOKABLE void updateGenerationQuality(const QString &quality);
    /// Files chosen in the native picker.
    Q_INVOKABLE void addPickedFiles(const QList<QUrl> &files);
    /// Files dropped onto the composer; read one at a time, any type accepted.
    Q_INVOKABLE void handleComposerFileDrop(const QList<QUrl> &files);
    void quoteLocalImageAsReference(const ChatImageAttachment &attachment);
    void quoteGeneratedImageAsReference(const GeneratedImageAsset &asset);

    // Prompt templates
    /// Shows the library; a picked, non-empty prompt replaces the composer text, caret at its end.
    Q_INVOKABLE void openPromptTemplateLibrary();

    // Privacy and local data
    Q_INVOKABLE void showPrivacyNoticeDialog();
    /// Shows the sheet, then runs the choice it was closed with.
    Q_INVOKABLE void showPrivacyAndDataSheet();
    Q_INVOKABLE void openPrivacySettingsPage();
    /// Stores the reference-image switch, then moves it; a failed write leaves it as it was.
    Q_INVOKABLE void setRetainReferenceImages(bool retain);
    /// Stores the acknowledgement of the privacy notice; false (after reporting) when it failed.
    QCoro::Task<bool> acknowledgePrivacyNotice();
    /// Asks, wipes the store, starts over with one new session and shows the notice again.
    Q_INVOKABLE void clearAllLocalData();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openSupportPage();
    // Image actions of the preview, and edits of generated images
    /// Asks first; on "继续" closes the preview and starts the inpaint flow.
    void inpaintFromPreview(const GeneratedImageAsset &asset);
    void handleInpaintFromGeneratedImage(const GeneratedImageAsset &asset);
    void handleOutpaintFromGeneratedImage(const GeneratedImageAsset &asset);
    /// Stores the inpaint answer `messageId` composited into its source through the mask, as a new message;
    /// offered under answers that changed the image outside the brushed region.
    void keepOnlyBrushedRegion(qint64 messageId);
    /// The notice shown by entries whose screens are not there yet.
    Q_INVOKABLE void showComingSoon(const QString &feature);

    // Background work the flows share
    static std::optional<QString> evaluateLocalSafety(bool hasReferenceImages, const QString &prompt);
    QCoro::Task<QList<GeneratedImageAsset>> persistGeneratedImagesLocally(QList<GeneratedImageAsset> images,
                                                                          ImageGenerationOptions options);
    QCoro::Task<std::optional<ChatImageAttachment>>
    buildReferenceAttachmentFromGeneratedImage(GeneratedImageAsset asset);

Q_SIGNALS:
    void composerTextChanged();
    void stateChanged();
    void sessionsChanged();
    void historyChanged();
    void activeSessionChanged();
    void pendingAttachmentsChanged();
    void generationOptionsChanged();
    /// true when start-up begins, false when it has ended either way (the intro gate listens).
    void initializationChanged(bool initializing);
    /// The timeline should move to its end after the next frame.
    void scrollToBottomRequested(bool animated);
    /// A page of `count` older messages was inserted in front; the view keeps the visible row in place.
    void olderMessagesInserted(int count);
    void exitApproved();
    void generatedImageHistoryRequested();
    void retainReferenceImagesChanged();
    void upgradeStatusChanged();
    /// The composer text was replaced from outside; the field puts its caret at the end.
    void composerTextReplaced();
    /// The image preview should close (an action chosen in it goes ahead).
    void closePreviewRequested();
    /// The check of inpaint answer `messageId` against its mask has finished (its note, if any, is shown).
    void editAnswerReviewed(qint64 messageId);

private:
    QCoro::Task<> initializeLocalState();
    void followUpgradeProgress();
    void endInitialization();
    QCoro::Task<> loadOlderMessages();
    QCoro::Task<> exitFlow();
    QCoro::Task<> sendFlow();
    QCoro::Task<> persistMessageImagesInBackground(ChatMessage message, qint64 messageId);
    QCoro::Task<> refreshSessionsAndHistoryInBackground();
    QCoro::Task<> loadMoreHistoryFlow();
    QCoro::Task<> createSessionFlow();
    QCoro::Task<> openSessionFlow(qint64 sessionId);
    QCoro::Task<> renameSessionFlow(ChatSessionInfo session);
    QCoro::Task<> deleteSessionFlow(ChatSessionInfo session);
    QCoro::Task<> clearMessagesFlow();
    QCoro::Task<> readFilesFlow(QList<QUrl> files, bool fromDrop);
    QCoro::Task<> quoteGeneratedImageFlow(GeneratedImageAsset asset);
    QCoro::Task<> promptTemplateFlow();
    QCoro::Task<> privacyNoticeFlow();
    QCoro::Task<> privacySheetFlow();
    QCoro::Task<> privacySettingsFlow();
    QCoro::Task<> retainReferenceImagesFlow(bool retain);
    QCoro::Task<> clearAllLocalDataFlow();
    void openLink(const QUrl &url);
    QCoro::Task<> inpaintFromPreviewFlow(GeneratedImageAsset asset);
    QCoro::Task<> inpaintFlow(GeneratedImageAsset asset);
    QCoro::Task<> outpaintFlow(GeneratedImageAsset asset);
    QCoro::Task<> keepOnlyBrushedRegionFlow(qint64 messageId);
    /// Stores an edit's answer as one bot message of `session` and shows it with the reloaded lists.
    QCoro::Task<ChatMessage> storeEditResult(ChatSessionInfo session, ChatMessage answer);
    /// Fetches the answer's URL images, then compares the answer with the source outside the brush.
    QCoro::Task<> reviewInpaintAnswer(ChatMessage answer, SourceImageInfo source, ChatImageAttachment mask);

    /// Shows why the configured model cannot inpaint or outpaint, and says so; false when it can.
    bool refuseEditForModel();
    /// Starts `flow` for a session of the list, unless a generation runs.
    void runOnListedSession(qint64 sessionId, const QString &verb,
                            QCoro::Task<> (ChatWorkspace::*flow)(ChatSessionInfo));
    void showFailure(const QString &prefix);
    /// Rows of the image history with the limit they were asked for (a full answer means more may exist).
    struct HistoryPage
    {
        QList<GeneratedImageHistoryEntry> rows;
        int limit = 0;
    };
    /// The first rows of the image history again: as many as are loaded now, at least one page.
    QCoro::Task<HistoryPage> reloadHistory();
    struct Lists
    {
        QList<ChatSessionInfo> sessions;
        HistoryPage history;
    };
    /// The session list, then the history (as reloadHistory()); the history stays empty if the
    /// workspace went away in between.
    QCoro::Task<Lists> reloadLists();
    void setSessions(QList<ChatSessionInfo> sessions);
    /// Shows a freshly loaded session list; the active session takes its entry there, if it has one.
    void applySessions(QList<ChatSessionInfo> sessions);
    void setHistory(HistoryPage history);
    /// Shows `session` with an empty timeline (after creating or clearing it).
    void showEmptySession(const ChatSessionInfo &session, QList<ChatSessionInfo> sessions,
                          HistoryPage history);
    void setActiveSession(std::optional<ChatSessionInfo> session);
    void setPendingAttachments(QList<ChatImageAttachment> attachments);
    void updateState(const std::function<void()> &change);
    std::optional<ChatSessionInfo> sessionById(qint64 id) const { return findSessionById(m_sessions, id); }

    LocalStorageService &m_storage;
    ImageCache &m_images;
    WorkspaceDialogs &m_dialogs;
    GenerationLock m_lock;
    OpenAIChatService m_chatService;
    HttpClient m_http;
    UpdateService m_updateService;
    UpdateFlow m_updates;

    /// The shipped prices with the user's price file over them, read once at start.
    QString m_priceFileProblem;
    const ImagePriceTable m_prices;
    MessageListModel m_messages;
    QList<ChatSessionInfo> m_sessions;
    QList<GeneratedImageHistoryEntry> m_history;
    std::optional<ChatSessionInfo> m_activeSession;
    QList<ChatImageAttachment> m_pendingAttachments;
    ImageGenerationOptions m_generationOptions;
    QString m_composerText;
    bool m_retainReferenceImages = true;
    bool m_isDragHovering = false;
    bool m_isInitializing = true;
    std::optional<double> m_upgradeProgress;
    /// Polls the store's upgrade progress while start-up runs.
    QTimer m_upgradeWatch;
    bool m_isLoadingOlderMessages = false;
    bool m_hasMoreMessages = false;
    bool m_isLoadingMoreHistory = false;
    bool m_hasMoreHistory = false;
    /// Counts applied session lists, so a background reload never overwrites a newer one.
    quint64 m_sessionListsApplied = 0;
    Desktop &m_desktop;
    /// Inpaint answers that changed the image outside the brushed region, with what the repair needs.
    struct BrushedEdit
    {
        ChatImageAttachment source;
        ChatImageAttachment mask;
        QByteArray answer;
        ImageGenerationOptions options;
        QString prompt;
    };
    QHash<qint64, BrushedEdit> m_brushedEdits;
    FlowGroup m_flows{lcUi()};

    Lifetime m_lifetime; // last: destroyed first
};
