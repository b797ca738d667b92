#pragma once

#include <QPointer>

class GenerationLock;

/// A hold on the workspace's lock, owned by the work that took it: while it lives, the lock refuses what
/// would disturb that work. It ends when the value is destroyed (its flow finished, failed, was stopped or
/// went with its owner) or released, and moves to whoever carries the work on. An empty hold holds nothing.
class WorkHold
{
public:
    WorkHold() = default;
    WorkHold(WorkHold &&other) noexcept;
    WorkHold &operator=(WorkHold &&other) noexcept;
    WorkHold(const WorkHold &) = delete;
    WorkHold &operator=(const WorkHold &) = delete;
    ~WorkHold() { release(); }

    bool isHeld() const { return m_id != 0; }
    /// Which hold of its lock this is; 0 for an empty one.
    quint64 id() const { return m_id; }
    /// Ends the hold now (nothing when it is empty).
    void release();

private:
    friend class GenerationLock;
    WorkHold(GenerationLock &lock, quint64 id);

    /// A hold may outlive its lock (a flow unwinding after its workspace went): it then ends quietly.
    QPointer<GenerationLock> m_lock;
    quint64 m_id = 0;
};
