/*
 * Turns dialogs into coroutines that wait for the QML host. A question takes a fresh id, starts
 * waiting through awaitAnswer(), and only then emits its request signal; answer() finds the
 * waiting flow by that id and resumes it. The two editors work differently: the host receives an
 * object, and the flow reads its result once it has closed. Notices are not waited for, but they
 * share a counter that ties a button to the latest bar.
 */
#include "DialogBridge.h"

#include <QMetaMethod>
#include <QPointer>

#include <utility>

#include <qcoro/qcorosignal.h>

void DialogBridge::showError(const QString &message)
{
    Q_EMIT errorRequested(message);
}

void DialogBridge::showNotice(const QString &message)
{
    showNoticeFor(message, 0);
}

void DialogBridge::showNoticeFor(const QString &message, int durationMs)
{
    // A plain notice also takes a new id and drops the stored action, so the button of the bar it
    // replaces no longer does anything.
    ++m_noticeId;
    m_noticeAction = nullptr;
    Q_EMIT noticeRequested(message, durationMs);
}

void DialogBridge::showNoticeWithAction(const QString &message, const QString &actionLabel,
                                        std::function<void()> action)
{
    m_noticeAction = std::move(action);
    // The id sent equals m_noticeId until the next notice. If bar 4 is replaced by bar 5, a late
    // press carrying 4 fails the check in runNoticeAction().
    Q_EMIT actionNoticeRequested(message, actionLabel, ++m_noticeId);
}

void DialogBridge::runNoticeAction(int noticeId)
{
    if (noticeId == m_noticeId && m_noticeAction)
        m_noticeAction();
}

namespace {
/// One question in flight. Each has its own signal so that an answer reaches only the flow that asked it,
/// and a call still queued to a finished question is dropped with the object.
class PendingAnswer : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void answered(const QVariant &value);
};
} // namespace

void DialogBridge::answer(int requestId, const QVariant &value)
{
    // Taking the entry out means a second answer to the same id resumes nobody. The pointer is
    // null for an unknown id and for a flow that has ended. The cast holds because awaitAnswer()
    // is the one place that fills m_pending.
    const QPointer<QObject> pending = m_pending.take(requestId);
    if (pending)
        Q_EMIT static_cast<PendingAnswer *>(pending.get())->answered(value);
    Q_EMIT answered(requestId, value);
}

QCoro::Task<QVariant> DialogBridge::awaitAnswer(int requestId)
{
    // The object lives in this coroutine's frame, so it goes when the wait ends or is dropped, and
    // the QPointer in m_pending turns null with it.
    const std::unique_ptr<PendingAnswer> pending = std::make_unique<PendingAnswer>();
    m_pending.insert(requestId, pending.get());
    co_return co_await qCoro(pending.get(), &PendingAnswer::answered);
}

QCoro::Task<bool> DialogBridge::confirm(QString title, QString text, QString confirmLabel,
                                        Consequence consequence)
{
    const int id = ++m_nextRequest;
    // Waiting must begin before the signal goes out: a QCoro task runs at once up to its first
    // suspension, so the request is already registered if the host answers inside the signal. The
    // other questions keep this order too.
    auto answer = awaitAnswer(id);
    Q_EMIT confirmRequested(id, title, text, confirmLabel, consequence == Consequence::destroys,
                            QStringLiteral("取消"));
    // An invalid or null answer converts to false, so a question closed without a choice counts as
    // declined.
    co_return (co_await std::move(answer)).toBool();
}

QCoro::Task<bool> DialogBridge::choose(QString title, QString text, QString acceptLabel, QString declineLabel)
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT confirmRequested(id, title, text, acceptLabel, false, declineLabel);
    co_return (co_await std::move(answer)).toBool();
}

QCoro::Task<std::optional<QString>> DialogBridge::askSessionTitle(QString currentTitle)
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT renameRequested(id, currentTitle);
    const QVariant value = co_await std::move(answer);
    // Null means cancelled. An empty text is still an answer and reaches the caller as an empty
    // string.
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<WorkspaceDialogs::ExitChoice> DialogBridge::confirmExitDuringGeneration()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    m_exitRequest = id;
    Q_EMIT exitQuestionRequested(id);
    // The view answers with the choice's number; anything else keeps generating.
    const int choice = (co_await std::move(answer)).toInt();
    // The id may no longer be this one: withdrawExitQuestion() has set it to 0, or a later
    // question has stored its own, which must not be cleared here.
    if (m_exitRequest == id)
        m_exitRequest = 0;
    co_return choice == int(ExitChoice::stopAndExit) || choice == int(ExitChoice::exitAnyway)
        ? ExitChoice(choice)
        : ExitChoice::keepGenerating;
}

void DialogBridge::withdrawExitQuestion()
{
    // Cleared before answering, because answer() can resume the waiting flow within the call. A
    // second withdrawal then finds 0 and does nothing.
    const int id = std::exchange(m_exitRequest, 0);
    if (id == 0)
        return;
    Q_EMIT exitQuestionWithdrawn(id);
    answer(id, int(ExitChoice::keepGenerating));
}

QCoro::Task<std::optional<QString>> DialogBridge::pickPromptTemplate()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT templateLibraryRequested(id);
    const QVariant value = co_await std::move(answer);
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> DialogBridge::showPrivacyNotice()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT privacyNoticeRequested(id);
    co_await std::move(answer);
}

WorkspaceDialogs::PrivacySheetChoice DialogBridge::privacySheetChoiceFrom(const QVariant &answer)
{
    const QString choice = answer.toString();
    // The comparison is exact, so "Clear" or a null answer gives none.
    if (choice == QLatin1String("clear"))
        return PrivacySheetChoice::clear;
    if (choice == QLatin1String("settings"))
        return PrivacySheetChoice::settings;
    return PrivacySheetChoice::none;
}

QCoro::Task<WorkspaceDialogs::PrivacySheetChoice> DialogBridge::showPrivacySheet()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT privacySheetRequested(id);
    co_return privacySheetChoiceFrom(co_await std::move(answer));
}

QCoro::Task<> DialogBridge::showPrivacySettingsPage()
{
    const int id = ++m_nextRequest;
    auto answer = awaitAnswer(id);
    Q_EMIT privacyPageRequested(id);
    co_await std::move(answer);
}

QCoro::Task<std::optional<InpaintRequest>> DialogBridge::openInpaintEditor(QFuture<FetchedImage> picture)
{
    const QPointer<InpaintEditor> editor = new InpaintEditor(std::move(picture), this);
    Q_EMIT inpaintEditorRequested(editor);
    // The host may close the editor while handling the signal. Waiting then would never end, as
    // closed() has already been emitted.
    if (!editor->isClosed())
        co_await qCoro(editor.get(), &InpaintEditor::closed);
    // The editor is a child of this bridge and can be deleted during the wait; without it there is
    // no result to read.
    if (!editor)
        co_return std::nullopt;
    std::optional<InpaintRequest> result = editor->result();
    // A page that shows the editor lets it go once the page itself is gone, as it still shows the editor
    // while it fades out.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DialogBridge::inpaintEditorRequested)))
        editor->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<OutpaintRequest>> DialogBridge::askOutpaintRequest()
{
    const QPointer<OutpaintConfig> config = new OutpaintConfig(this);
    Q_EMIT outpaintDialogRequested(config);
    if (!config->isClosed())
        co_await qCoro(config.get(), &OutpaintConfig::closed);
    if (!config)
        co_return std::nullopt;
    std::optional<OutpaintRequest> result = config->result();
    // The flow may be resumed from inside the object's own closed() signal, so deletion is left to
    // the event loop.
    config->deleteLater();
    co_return result;
}

#include "DialogBridge.moc"
