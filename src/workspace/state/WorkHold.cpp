/*
 * Passes one lock id between hold objects so that it is released once: a move leaves 0 behind, and
 * release() zeroes the id before it calls the lock.
 */
#include "WorkHold.h"

#include "GenerationLock.h"

#include <utility>

WorkHold::WorkHold(GenerationLock &lock, quint64 id) : m_lock(&lock), m_id(id) {}

WorkHold::WorkHold(WorkHold &&other) noexcept
    : m_lock(std::move(other.m_lock)), m_id(std::exchange(other.m_id, 0))
{}

WorkHold &WorkHold::operator=(WorkHold &&other) noexcept
{
    if (this != &other) {
        // The hold this object already has ends first.
        release();
        m_lock = std::move(other.m_lock);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void WorkHold::release()
{
    const quint64 id = std::exchange(m_id, 0);
    if (id != 0 && m_lock)
        m_lock->release(id);
    m_lock.clear();
}
