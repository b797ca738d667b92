/*
 * Loads the requests still queued in the store and asks one question about all of them. Going on
 * returns the list; giving up stores an answer for each request in turn. Every other outcome, a
 * failure included, returns an empty list, so the caller needs no separate error case.
 */
#include "QueueOffer.h"

#include "GenerationQueue.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

namespace QueueOffer {

QString question(qsizetype count)
{
    return QStringLiteral(
               "上次还有 %1 个排队的生成：继续将按原来的顺序发送；放弃则不再发送，提示词留在会话中，"
               "之后仍可重新生成。")
        .arg(count);
}

QString givenUpText()
{
    return LeftQueue().message();
}

QCoro::Task<QList<GenerationRequest>> ask(WorkspaceParts parts, Lifetime::Token alive)
{
    QList<GenerationRequest> queued;
    try {
        queued = co_await alive.guard(parts.storage.loadQueuedRequests());
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("读取排队的生成失败："));
        co_return {};
    }
    if (queued.isEmpty())
        co_return {};
    if (co_await alive.guard(parts.dialogs.choose(QStringLiteral("排队的生成"), question(queued.size()),
                                                  QStringLiteral("继续"), QStringLiteral("放弃"))))
        co_return queued;

    // Each gets its answer; the timeline and the session list follow the store.
    try {
        // The first failed write ends the loop: if the second of three fails, the first has its
        // answer and the other two stay queued.
        for (const GenerationRequest &request : std::as_const(queued)) {
            co_await alive.guard(parts.storage.saveAnswer(
                ChatMessage({.text = givenUpText(), .role = Role::bot, .generationOptions = request.options}),
                request.sessionId, *request.id));
        }
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("放弃排队的生成失败："));
    }
    co_return {};
}

} // namespace QueueOffer
