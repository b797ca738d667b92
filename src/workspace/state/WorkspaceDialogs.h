#pragma once

#include "EditRequests.h"
#include "Failure.h"
#include "FetchedImage.h"

#include <QFuture>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include <optional>

/// What the workspace asks of its screen: reports, confirmations and the rename field.
///
/// The QML layer implements it with real dialogs; tests script the answers.
class WorkspaceDialogs
{
public:
    virtual ~WorkspaceDialogs() = default;

    /// Longest session title the rename dialog takes.
    static constexpr int kSessionTitleMaxLength = 40;

    /// A modal dialog with the message and one button "确定".
    virtual void showError(const QString &message) = 0;
    /// showError() with `prefix` and what the exception being handled says.
    void showFailure(const QString &prefix) { showError(prefix + failureText(std::current_exception())); }
    /// A transient message bar; replaces the one shown.
    virtual void showNotice(const QString &message) = 0;
    /// showNotice() with one button after the message, `actionLabel`, that runs `action` when pressed (while
    /// the bar is up). Dialogs without buttons show the message alone.
    virtual void showNoticeWithAction(const QString &message, const QString &actionLabel,
                                      std::function<void()> action)
    {
        Q_UNUSED(actionLabel)
        Q_UNUSED(action)
        showNotice(message);
    }
    /// What the confirmed action does to what the user has.
    enum class Consequence {
        /// Nothing is lost: `confirmLabel` is the default choice.
        keeps,
        /// Something is destroyed for good: "取消" is the default and has the first focus, and
        /// `confirmLabel` is drawn as dangerous, so no stray key destroys anything.
        destroys
    };
    /// A modal question with "取消" and `confirmLabel`; true when the user chose `confirmLabel`.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel,
                                      Consequence consequence) = 0;
    /// confirm() of an action that loses nothing.
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel)
    {
        return confirm(std::move(title), std::move(text), std::move(confirmLabel), Consequence::keeps);
    }
    /// A question between two ways on, neither of which loses anything: true when the user chose
    /// `acceptLabel` (the default), false for `declineLabel` or when the question was dismissed.
    virtual QCoro::Task<bool> choose(QString title, QString text, QString acceptLabel, QString declineLabel)
    {
        Q_UNUSED(declineLabel)
        return confirm(std::move(title), std::move(text), std::move(acceptLabel), Consequence::keeps);
    }
    /// The "重命名会话" dialog; the entered text, or nullopt when cancelled.
    virtual QCoro::Task<std::optional<QString>> askSessionTitle(QString currentTitle) = 0;
    /// The answers to the "注意" question asked when the window closes during a generation.
    enum class ExitChoice { keepGenerating, stopAndExit, exitAnyway };
    /// The "注意" question: "继续生成", "停止并退出" or "仍然退出" (keepGenerating when dismissed).
    virtual QCoro::Task<ExitChoice> confirmExitDuringGeneration() = 0;
    /// The generation the "注意" question asks about has ended: a question still open goes away, answered
    /// as dismissed. Dialogs that answer at once have nothing to withdraw.
    virtual void withdrawExitQuestion() {}

    /// The template library sheet; the picked prompt, or nullopt when it was closed without a pick.
    virtual QCoro::Task<std::optional<QString>> pickPromptTemplate() = 0;

    /// The privacy notice; returns once it has been closed (after the acknowledgement was stored).
    virtual QCoro::Task<> showPrivacyNotice() = 0;
    /// What the privacy sheet was closed with.
    enum class PrivacySheetChoice { none, settings, clear };
    /// The privacy and data sheet; returns when it closes.
    virtual QCoro::Task<PrivacySheetChoice> showPrivacySheet() = 0;
    /// The privacy settings page; returns when the user has left it.
    virtual QCoro::Task<> showPrivacySettingsPage() = 0;
    /// The full-screen inpaint editor for `picture`, the encoded image to edit as it arrives (or why it did
    /// not); its request, or nullopt when closed without one.
    virtual QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(QFuture<FetchedImage> picture) = 0;
    /// The "扩图" dialog; its request, or nullopt when cancelled or dismissed.
    virtual QCoro::Task<std::optional<OutpaintRequest>> askOutpaintRequest() = 0;
};
