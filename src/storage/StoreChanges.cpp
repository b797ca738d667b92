#include "StoreChanges.h"

void StoreChanges::announce(StoreChange change)
{
    // Queued even from this thread: the announcement keeps its place before the write's future.
    QMetaObject::invokeMethod(
        this, [this, change = std::move(change)] { Q_EMIT changed(change); }, Qt::QueuedConnection);
}
