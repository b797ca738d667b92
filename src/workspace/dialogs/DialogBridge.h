#pragma once

#include "InpaintEditor.h"
#include "OutpaintConfig.h"
#include "WorkspaceDialogs.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

#include <functional>

/// The workspace's dialogs as the QML dialog host shows them: every question goes out as a signal with a
/// request id, and the host's answer comes back through answer().
class DialogBridge : public QObject, public WorkspaceDialogs
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace screen.")
    Q_PROPERTY(int titleMaxLength READ titleMaxLength CONSTANT)

public:
    using QObject::QObject;

    int titleMaxLength() const { return kSessionTitleMaxLength; }

    /// The host's answer to request `requestId`: true/false for questions, the text (or null) for the title.
    Q_INVOKABLE void answer(int requestId, const QVariant &value);
    /// A transient bar shown for `durationMs` (0: the usual time).
    void showNoticeFor(const QString &message, int durationMs);

    // WorkspaceDialogs
    void showError(const QString &message) override;
    void showNotice(const QString &message) override;
    void showNoticeWithAction(const QString &message, const QString &actionLabel,
                              std::function<void()> action) override;
    /// The button of the message bar `noticeId` was pressed; a bar replaced since does nothing.
    Q_INVOKABLE void runNoticeAction(int noticeId);
    using WorkspaceDialogs::confirm;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel,
                              Consequence consequence) override;
    QCoro::Task<bool> choose(QString title, QString text, QString acceptLabel, QString declineLabel) override;
    QCoro::Task<std::optional<QString>> askSessionTitle(QString currentTitle) override;
    QCoro::Task<ExitChoice> confirmExitDuringGeneration() override;
    void withdrawExitQuestion() override;
    QCoro::Task<std::optional<QString>> pickPromptTemplate() override;
    QCoro::Task<> showPrivacyNotice() override;
    QCoro::Task<PrivacySheetChoice> showPrivacySheet() override;
    QCoro::Task<> showPrivacySettingsPage() override;

    /// The privacy sheet's answer ("settings", "clear", anything else) as a choice.
    static PrivacySheetChoice privacySheetChoiceFrom(const QVariant &answer);
    QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(QFuture<FetchedImage> picture) override;
    QCoro::Task<std::optional<OutpaintRequest>> askOutpaintRequest() override;

Q_SIGNALS:
    void errorRequested(const QString &message);
    /// A transient bar; `durationMs` 0 means the usual time.
    void noticeRequested(const QString &message, int durationMs);
    /// A transient bar with one button, `actionLabel`; pressing it calls runNoticeAction(`noticeId`).
    void actionNoticeRequested(const QString &message, const QString &actionLabel, int noticeId);
    /// A question; `destructive`: "取消" is its default choice and `confirmLabel` is drawn as dangerous.
    /// `cancelLabel` names the other choice ("取消" unless the question says otherwise).
    void confirmRequested(int requestId, const QString &title, const QString &text,
                          const QString &confirmLabel, bool destructive, const QString &cancelLabel);
    void renameRequested(int requestId, const QString &currentTitle);
    void exitQuestionRequested(int requestId);
    /// The exit question `requestId` no longer applies; the host closes it.
    void exitQuestionWithdrawn(int requestId);
    void templateLibraryRequested(int requestId);
    void privacyNoticeRequested(int requestId);
    void privacySheetRequested(int requestId);
    void privacyPageRequested(int requestId);
    void answered(int requestId, const QVariant &value);
    /// Show the editor page for `editor` until it emits closed().
    void inpaintEditorRequested(InpaintEditor *editor);
    /// Show the outpaint dialog for `config` until it emits closed().
    void outpaintDialogRequested(OutpaintConfig *config);

private:
    QCoro::Task<QVariant> awaitAnswer(int requestId);

    int m_nextRequest = 0;
    /// The exit question on screen, 0 when none.
    int m_exitRequest = 0;
    /// The questions the host has not answered yet, by request id; each is answered once.
    QHash<int, QPointer<QObject>> m_pending;
    /// The button of the bar on screen: only the latest bar has one.
    int m_noticeId = 0;
    std::function<void()> m_noticeAction;
};
