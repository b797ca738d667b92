#pragma once

#include "BackupController.h"
#include "ComposerController.h"
#include "ComposerView.h"
#include "Draft.h"
#include "EditComparison.h"
#include "EditController.h"
#include "ExportController.h"
#include "GenerationLock.h"
#include "HistoryController.h"
#include "HistoryList.h"
#include "ImageFamily.h"
#include "MessageListModel.h"
#include "PrivacyController.h"
#include "SendController.h"
#include "SessionActions.h"
#include "SessionsView.h"
#include "StoryOffer.h"
#include "TemplateController.h"
#include "Timeline.h"
#include "TimelineView.h"

#include <QAbstractItemModel>
#include <QQmlEngine>

// The workspace's parts as the views reach them through ChatWorkspace's properties, and the view objects
// WorkspaceScreen gives them. They live in libraries below this QML module, so they are made known to it
// here: the views' accesses are then typed.

#define VELORA_WORKSPACE_PART(Type)                                                                          \
    struct Type##ForQml                                                                                      \
    {                                                                                                        \
        Q_GADGET                                                                                             \
        QML_FOREIGN(Type)                                                                                    \
        QML_ANONYMOUS                                                                                        \
    };

VELORA_WORKSPACE_PART(GenerationLock)
VELORA_WORKSPACE_PART(GenerationQueue)
VELORA_WORKSPACE_PART(Draft)
VELORA_WORKSPACE_PART(Timeline)
VELORA_WORKSPACE_PART(MessageListModel)
VELORA_WORKSPACE_PART(HistoryList)
VELORA_WORKSPACE_PART(SessionActions)
VELORA_WORKSPACE_PART(SendController)
VELORA_WORKSPACE_PART(ComposerController)
VELORA_WORKSPACE_PART(StoryOffer)
VELORA_WORKSPACE_PART(HistoryController)
VELORA_WORKSPACE_PART(EditController)
VELORA_WORKSPACE_PART(PrivacyController)
VELORA_WORKSPACE_PART(BackupController)
VELORA_WORKSPACE_PART(ExportController)
VELORA_WORKSPACE_PART(TemplateController)
VELORA_WORKSPACE_PART(ImageFamily)
VELORA_WORKSPACE_PART(EditComparison)
VELORA_WORKSPACE_PART(SessionsView)
VELORA_WORKSPACE_PART(ComposerView)
VELORA_WORKSPACE_PART(TimelineView)

// The base of the list models the views show (the timeline's messages, the picker, the history cards). Qt's
// own QML modules do not describe it, so without this the tooling cannot resolve any model derived from it.
VELORA_WORKSPACE_PART(QAbstractItemModel)
