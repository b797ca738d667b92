#pragma once

#include "ChatWorkspace.h"
#include "InpaintEditor.h"
#include "OutpaintConfig.h"
#include "WorkspaceDialogs.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

/// The workspace as its QML screen sees it: the state object, the texts and flags the views show, and the
/// dialogs, which it asks for through signals and awaits through answer().
class WorkspaceScreen : public QObject, public WorkspaceDialogs
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatWorkspace *workspace READ workspace CONSTANT)
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY sessionsChanged)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusCount READ statusCount NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusTime READ statusTime NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroSessions READ heroSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroImages READ heroImages NOTIFY sessionsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QVariantList pendingImages READ pendingImages NOTIFY composerChanged)
    Q_PROPERTY(QString pendingHeading READ pendingHeading NOTIFY composerChanged)
    Q_PROPERTY(QString referencePillText READ referencePillText NOTIFY composerChanged)
    Q_PROPERTY(QString sizePillText READ sizePillText NOTIFY composerChanged)
    Q_PROPERTY(QString qualityPillText READ qualityPillText NOTIFY composerChanged)
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices CONSTANT)
    Q_PROPERTY(QVariantList qualityChoices READ qualityChoices CONSTANT)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY composerChanged)
    Q_PROPERTY(bool promptEnabled READ promptEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool referenceEnabled READ referenceEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY composerChanged)
    Q_PROPERTY(bool olderPillVisible READ olderPillVisible NOTIFY composerChanged)
    Q_PROPERTY(QString olderPillText READ olderPillText NOTIFY composerChanged)

public:
    explicit WorkspaceScreen(QObject *parent = nullptr);
    ~WorkspaceScreen() override;

    ChatWorkspace *workspace() { return m_workspace.get(); }
    QVariantList sessions() const;
    bool hasActiveSession() const { return m_workspace->activeSession().has_value(); }
    QString panelSubtitle() const;
    QString statusTitle() const;
    QString statusCount() const;
    QString statusTime() const;
    QString heroTitle() const;
    QString heroSessions() const;
    QString heroImages() const;
    QString versionText() const;
    QVariantList pendingImages() const;
    QString pendingHeading() const;
    QString referencePillText() const;
    QString sizePillText() const;
    QString qualityPillText() const;
    QVariantList sizeChoices() const;
    QVariantList qualityChoices() const;
    QString composerHint() const;
    bool promptEnabled() const;
    bool referenceEnabled() const;
    bool optionsEnabled() const;
    bool sendEnabled() const;
    bool busy() const;
    bool olderPillVisible() const;
    QString olderPillText() const;

    // Layout rules for the views
    Q_INVOKABLE bool isWide(double windowWidth) const;
    Q_INVOKABLE double inlinePanelWidth(double windowWidth) const;
    Q_INVOKABLE double outerGap(double windowWidth) const;
    Q_INVOKABLE double timelineColumnWidth(double availableWidth, double windowWidth) const;
    Q_INVOKABLE double composerWidth(double availableWidth, double windowWidth) const;
    Q_INVOKABLE double bubbleTextWidth(bool isUser, double windowWidth) const;
    Q_INVOKABLE bool composerControlsInOneRow(double panelWidth) const;
    Q_INVOKABLE double placeholderAspectRatio(const QString &size) const;
    Q_INVOKABLE int reservedHeight(double screenWidth) const;

    // Actions from the views
    Q_INVOKABLE void answer(int requestId, const QVariant &value);
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void quoteGeneratedImage(int row, int index);
    Q_INVOKABLE void quoteLocalImage(int row, int index);
    Q_INVOKABLE void startInpaint(int row, int index);
    Q_INVOKABLE void startOutpaint(int row, int index);
    /// The repair offered under an inpaint answer of the timeline's `row`.
    Q_INVOKABLE void keepOnlyBrushedRegion(int row);
    Q_INVOKABLE void scrolledNearTop(double offsetFromTop);
    /// The notice shown by entries whose screens are not there yet.
    Q_INVOKABLE void showComingSoon(const QString &feature);

    // WorkspaceDialogs
    void showError(const QString &message) override;
    void showNotice(const QString &message) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override;
    QCoro::Task<std::optional<QString>> askSessionTitle(QString currentTitle) override;
    QCoro::Task<bool> confirmExitDuringGeneration() override;
    QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(GeneratedImageAsset image) override;
    QCoro::Task<std::optional<OutpaintRequest>> askOutpaintRequest() override;

Q_SIGNALS:
    void sessionsChanged();
    void composerChanged();
    void errorRequested(const QString &message);
    /// A transient bar; `durationMs` 0 means the usual time.
    void noticeRequested(const QString &message, int durationMs);
    void confirmRequested(int requestId, const QString &title, const QString &text,
                          const QString &confirmLabel);
    void renameRequested(int requestId, const QString &currentTitle);
    void exitQuestionRequested(int requestId);
    /// Show the editor page for `editor` until it emits closed().
    void inpaintEditorRequested(InpaintEditor *editor);
    /// Show the outpaint dialog for `config` until it emits closed().
    void outpaintDialogRequested(OutpaintConfig *config);
    void answered(int requestId, const QVariant &value);

private:
    QCoro::Task<QVariant> awaitAnswer(int requestId);
    void publishImages();
    std::optional<GeneratedImageAsset> generatedImageAt(int row, int index) const;

    int m_nextRequest = 0;
    std::unique_ptr<ChatWorkspace> m_workspace;
};
