#include "ListFollower.h"

#include "FlowGroup.h"

void ListFollower::readAgain()
{
    m_again = true;
    if (!m_running)
        m_flows.start(run());
}

QCoro::Task<> ListFollower::run()
{
    const auto alive = m_lifetime.token();
    m_running = true;
    while (m_again) {
        m_again = false;
        try {
            co_await m_read(alive);
        } catch (const std::exception &) {
            // Silent: the list stays as it was shown, and the next change reads it again.
        }
    }
    m_running = false;
}
