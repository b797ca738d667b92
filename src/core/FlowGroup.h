#pragma once

#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

#include <memory>

/// Runs `flow` to its end without anyone awaiting it. A flow whose owner went away (OwnerGone) ends quietly;
/// any other exception that escapes it is logged in `category` (it would otherwise vanish).
void fireAndForget(QCoro::Task<> flow, const QLoggingCategory &category);

/// The flows an object has started and not awaited: started through start(), each ends as fireAndForget()
/// says, and the group tells whether any is still running (a test awaits that instead of a fixed wait).
class FlowGroup
{
public:
    explicit FlowGroup(const QLoggingCategory &category) : m_category(category) {}

    void start(QCoro::Task<> flow);
    /// True while a started flow has not ended (it may be waiting for a dialog, the store or the network).
    bool isRunning() const { return *m_running > 0; }

private:
    const QLoggingCategory &m_category;
    /// Shared with the flows: one may end after the group is gone.
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};
