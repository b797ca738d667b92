/*
 * Picks the content out of a relay answer and refuses answers that are still queued tasks. Both
 * throwing checks share one test of the task members.
 */
#include "RelayAnswer.h"

#include "Failure.h"

namespace RelayAnswer {

namespace {

bool isPresent(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && !it->is_null();
}

void throwIfQueued(const Json &object)
{
    // A plain "status" alone doesn't mark a task: {"status": "pending"} passes, while {"taskId":
    // 7, "status": " Pending "} is trimmed and lowercased to "pending" and throws. A task without
    // any status passes too.
    if (!isPresent(object, "taskId") && !isPresent(object, "clientRequestId") &&
        !isPresent(object, "taskStatus"))
        return;
    QString status;
    if (isPresent(object, "taskStatus"))
        status = ResponseReader::textForm(object["taskStatus"]);
    else if (isPresent(object, "status"))
        status = ResponseReader::textForm(object["status"]);
    status = status.trimmed().toLower();
    if (!status.isEmpty() && status != QLatin1String("completed")) {
        throw Failure(QStringLiteral("当前线上 Worker 仍是旧版任务队列逻辑，尚未返回最终图片结果。"
                                     "请先重新部署已回退到 v1.2.12 的 Worker。"));
    }
}

} // namespace

void throwIfLegacyQueuedWorkerResponse(const Json &body)
{
    throwIfQueued(body);
}

void throwIfLegacyQueuedWorkerContent(const Json &content)
{
    if (content.is_object())
        throwIfQueued(content);
}

const Json &relayContent(const Json &body)
{
    // The result refers into `body` and is valid only while `body` lives.
    if (isPresent(body, "content"))
        return body["content"];
    if (isPresent(body, "data"))
        return body["data"];
    return body;
}

} // namespace RelayAnswer
