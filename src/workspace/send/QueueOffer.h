#pragma once

#include "GenerationRequest.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QList>
#include <QString>

/// The generations an earlier run left waiting in the queue (it was closed or ended meanwhile), offered
/// again at the next start.
namespace QueueOffer {

/// "上次还有 2 个排队的生成：…"
QString question(qsizetype count);
/// The answer each queued generation given up gets, so that its prompt can still be sent again.
QString givenUpText();

/// Reads what an earlier run left queued and, when there is any, asks whether to go on with it. Gives the
/// requests to send, in their order, when the user goes on; none when nothing was left or the user gave it
/// up: each request then gets its answer (givenUpText()). A failure is reported and leaves the requests
/// queued for the next start.
QCoro::Task<QList<GenerationRequest>> ask(WorkspaceParts parts, Lifetime::Token alive);

} // namespace QueueOffer
