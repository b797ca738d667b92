/*
 * Drives coroutines that nobody awaits: both entry points wrap the flow in one coroutine, which
 * absorbs or logs whatever escapes it and then lowers the group's shared count.
 */
#include "FlowGroup.h"

#include "Lifetime.h"

#include <exception>

namespace {

QCoro::Task<> runToEnd(QCoro::Task<> flow, const QLoggingCategory &category, std::shared_ptr<int> running)
{
    try {
        co_await std::move(flow);
    } catch (const OwnerGone &) {
        // Its owner is gone: nothing is left to tell.
    } catch (const std::exception &error) {
        qCWarning(category) << "A flow ended with an exception nobody caught:" << error.what();
    } catch (...) {
        qCWarning(category) << "A flow ended with an unknown exception nobody caught";
    }
    if (running)
        --*running;
}

} // namespace

void fireAndForget(QCoro::Task<> flow, const QLoggingCategory &category)
{
    runToEnd(std::move(flow), category, nullptr);
}

void FlowGroup::start(QCoro::Task<> flow)
{
    // Raised first, because QCoro tasks run at once: a flow that never waits is counted down
    // before runToEnd() returns.
    ++*m_running;
    runToEnd(std::move(flow), m_category, m_running);
}
