#pragma once

#include "ChatSessionInfo.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

/// Which session the workspace shows, for the features that change it: the session actions, clearing all
/// local data, restoring a backup, and start-up. The lists follow the store by themselves.
namespace ShownSession {

/// The session to show after start-up or after the open one was deleted: the last used one, activated,
/// or a new one when none is left. Ends with OwnerGone when `alive`'s owner goes away during one of the
/// waits.
QCoro::Task<ChatSessionInfo> openLatestOrNew(LocalStorageService &storage, Lifetime::Token alive);

/// Shows `session` with an empty timeline (after creating or clearing it).
void showEmpty(const WorkspaceParts &parts, const ChatSessionInfo &session);
/// Shows no session, no messages and empty lists (while all of them are being deleted).
void showNone(const WorkspaceParts &parts);
/// Opens the latest session (a new one when none is left) with its newest page; a failure is reported.
QCoro::Task<> showLatest(WorkspaceParts parts, Lifetime::Token alive);

} // namespace ShownSession
