#pragma once

#include "Lifetime.h"

#include <qcoro/qcorotask.h>

#include <functional>

class FlowGroup;

/// Reads a list again each time the store announces a change to it, one read at a time: a change announced
/// while a read runs makes one more read once it ends, so the list shown last was read after the last change.
class ListFollower
{
public:
    /// Reads the list and shows it, every wait through `alive`; a read that fails leaves the list as it was.
    using Read = std::function<QCoro::Task<>(Lifetime::Token alive)>;

    /// The reads run in `flows`, which outlives the follower.
    ListFollower(FlowGroup &flows, Read read) : m_flows(flows), m_read(std::move(read)) {}

    /// The list changed in the store: reads it again.
    void readAgain();

private:
    QCoro::Task<> run();

    FlowGroup &m_flows;
    Read m_read;
    bool m_running = false;
    bool m_again = false;
    Lifetime m_lifetime; // last: destroyed first
};
