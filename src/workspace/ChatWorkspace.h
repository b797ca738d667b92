#pragma once

#include "Answers.h"
#include "BackupController.h"
#include "ComposerController.h"
#include "Draft.h"
#include "EditComparison.h"
#include "EditController.h"
#include "ExportController.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "HistoryController.h"
#include "HistoryList.h"
#include "ImageFamily.h"
#include "Lifetime.h"
#include "Logging.h"
#include "OpenAIChatService.h"
#include "PrivacyController.h"
#include "SendController.h"
#include "SessionActions.h"
#include "SessionList.h"
#include "TemplateController.h"
#include "Timeline.h"
#include "UpdateFlow.h"
#include "UpdateService.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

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
    /// Where the image picker opens first.
    QString pictureFolder = {};
};

/// The workspace: the state its features show together, the features themselves, and start-up and exit.
///
/// Each feature is an object of its own with its own actions and flows; they share the state below them
/// (sessions, history, timeline, draft) and one rule (`lock`: one generation or edit at a time).
class ChatWorkspace : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workspace screen.")
    Q_PROPERTY(GenerationLock *lock READ lock CONSTANT)
    Q_PROPERTY(GenerationQueue *queue READ queue CONSTANT)
    Q_PROPERTY(Draft *draft READ draft CONSTANT)
    Q_PROPERTY(Timeline *timeline READ timeline CONSTANT)
    Q_PROPERTY(HistoryList *historyList READ historyList CONSTANT)
    Q_PROPERTY(SessionActions *sessions READ sessionActions CONSTANT)
    Q_PROPERTY(SendController *sending READ sending CONSTANT)
    Q_PROPERTY(ComposerController *composer READ composer CONSTANT)
    Q_PROPERTY(HistoryController *history READ history CONSTANT)
    Q_PROPERTY(EditController *edits READ edits CONSTANT)
    Q_PROPERTY(PrivacyController *privacy READ privacy CONSTANT)
    Q_PROPERTY(BackupController *backup READ backup CONSTANT)
    Q_PROPERTY(ExportController *exports READ exports CONSTANT)
    Q_PROPERTY(TemplateController *templates READ templates CONSTANT)
    /// The open preview's image: its family, and the comparison of an edit's answer with its source.
    Q_PROPERTY(ImageFamily *family READ family CONSTANT)
    Q_PROPERTY(EditComparison *comparison READ comparison CONSTANT)
    Q_PROPERTY(UpdateFlow *updates READ updates CONSTANT)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY initializationChanged)
    Q_PROPERTY(QString upgradeStatus READ upgradeStatus NOTIFY upgradeStatusChanged)
    Q_PROPERTY(QString clearingStatus READ clearingStatus NOTIFY clearingStatusChanged)

public:
    ChatWorkspace(WorkspaceServices services, WorkspaceDialogs &dialogs, QObject *parent = nullptr);
    ~ChatWorkspace() override;

    // State the features share
    GenerationLock *lock() { return &m_lock; }
    GenerationQueue *queue() { return &m_queue; }
    SessionList *sessionList() { return &m_sessionList; }
    HistoryList *historyList() { return &m_historyList; }
    Timeline *timeline() { return &m_timeline; }
    Draft *draft() { return &m_draft; }
    /// What answers cost: the shipped prices with the user's price file merged over them.
    const ImagePriceTable &prices() const { return m_prices; }
    OpenAIChatService &chatService() { return m_chatService; }

    // Features
    SessionActions *sessionActions() { return &m_sessionActions; }
    SendController *sending() { return &m_send; }
    ComposerController *composer() { return &m_composer; }
    HistoryController *history() { return &m_history; }
    EditController *edits() { return &m_edits; }
    PrivacyController *privacy() { return &m_privacy; }
    BackupController *backup() { return &m_backup; }
    ExportController *exports() { return &m_exports; }
    TemplateController *templates() { return &m_templates; }
    ImageFamily *family() { return &m_family; }
    EditComparison *comparison() { return &m_comparison; }
    /// The update offer, progress and final dialogs; the check starts with start().
    UpdateFlow *updates() { return &m_updates; }

    bool isInitializing() const { return m_isInitializing; }
    /// True while a flow started here has not ended (it may be waiting for a dialog, the store or the
    /// network).
    bool hasRunningFlows() const { return m_flows.isRunning(); }
    /// While start-up brings a store file from an earlier release up to date: what the user is told, with
    /// the share done; empty otherwise.
    QString upgradeStatus() const { return upgradeStatusFor(m_upgradeProgress); }
    static QString upgradeStatusFor(std::optional<double> progress);
    /// While all local data is being cleared: what the user is told, with the share done; empty otherwise.
    QString clearingStatus() const { return clearingStatusFor(m_clearProgress); }
    static QString clearingStatusFor(std::optional<double> progress);

    Q_INVOKABLE void start();
    /// Asks before closing during a generation; emits exitApproved() when the window may close.
    Q_INVOKABLE void requestExit();

Q_SIGNALS:
    /// true when start-up begins, false when it has ended either way (the intro gate listens).
    void initializationChanged(bool initializing);
    void upgradeStatusChanged();
    void clearingStatusChanged();
    void exitApproved();

private:
    QCoro::Task<> initializeLocalState();
    void followStoreProgress();
    /// Watches the store's progress while start-up or the clearing of all local data runs.
    void watchStoreProgress();
    void endInitialization();
    QCoro::Task<> exitFlow();
    WorkspaceParts parts(const WorkspaceServices &services);

    LocalStorageService &m_storage;
    ImageCache &m_images;
    WorkspaceDialogs &m_dialogs;
    FlowGroup m_flows{lcUi()};
    GenerationQueue m_queue;
    GenerationLock m_lock;
    OpenAIChatService m_chatService;
    UpdateService m_updateService;
    UpdateFlow m_updates;
    /// The shipped prices with the user's price file over them, read once at start.
    QString m_priceFileProblem;
    const ImagePriceTable m_prices;

    SessionList m_sessionList;
    HistoryList m_historyList;
    Draft m_draft;
    Timeline m_timeline;

    Answers m_answers;
    SessionActions m_sessionActions;
    SendController m_send;
    ComposerController m_composer;
    HistoryController m_history;
    EditController m_edits;
    PrivacyController m_privacy;
    BackupController m_backup;
    ExportController m_exports;
    TemplateController m_templates;
    ImageFamily m_family;
    EditComparison m_comparison;

    bool m_isInitializing = true;
    /// "停止并退出" was chosen: the window may close once the stopped generation has ended.
    bool m_exitWhenStopped = false;
    /// The "注意" question is on screen.
    bool m_askingToExit = false;
    std::optional<double> m_upgradeProgress;
    std::optional<double> m_clearProgress;
    /// Polls the store's progress while start-up or a clearing runs.
    QTimer m_storeWatch;
    Lifetime m_lifetime; // last: destroyed first
};
