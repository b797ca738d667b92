#pragma once

#include "GenerationStop.h"
#include "WorkHold.h"

/// One generation or edit running in the workspace, owned by the flow that runs it: its hold on the lock
/// (the workspace shows it as running while the job lives), the stop that ends its request, and the id of
/// the placeholder row that shows it in the timeline. Made by GenerationLock::start(); moved, never copied,
/// from the flow that prepares the work to the one that sends it and stores its answer, and ended however
/// that flow ends.
class GenerationJob
{
public:
    GenerationJob(GenerationJob &&) noexcept = default;
    GenerationJob &operator=(GenerationJob &&) noexcept = default;

    /// The job among those of its lock, and the id its placeholder row is found by.
    quint64 id() const { return m_hold.id(); }
    /// What the job's request listens to; stopped by GenerationLock::stop() too.
    const GenerationStop &stop() const { return m_stop; }

private:
    friend class GenerationLock;
    GenerationJob(WorkHold hold, GenerationStop stop) : m_hold(std::move(hold)), m_stop(std::move(stop)) {}

    WorkHold m_hold;
    GenerationStop m_stop;
};
