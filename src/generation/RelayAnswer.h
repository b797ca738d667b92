#pragma once

#include "ResponseReader.h"

/// Reading answers of the relay service, which may still speak an earlier queued-task protocol.
namespace RelayAnswer {

/// Fails when `body` is a queued task of the earlier protocol that has not completed.
void throwIfLegacyQueuedWorkerResponse(const Json &body);
/// The same test on the content, when it is an object.
void throwIfLegacyQueuedWorkerContent(const Json &content);
/// "content" when not null, else "data" when not null, else the whole body.
const Json &relayContent(const Json &body);

} // namespace RelayAnswer
