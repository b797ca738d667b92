#pragma once

#include "MessageListModel.h"
#include "Timeline.h"
#include "TimelineView.h"

#include <QQmlEngine>

// The types of this folder's QML module: the open session's messages and the timeline's view object. The
// classes stay free of QML; they are named here so that the views can type what they are handed.

struct TimelineForQml
{
    Q_GADGET
    QML_FOREIGN(Timeline)
    QML_NAMED_ELEMENT(Timeline)
    QML_UNCREATABLE("Made by the workspace.")
};

struct MessageListModelForQml
{
    Q_GADGET
    QML_FOREIGN(MessageListModel)
    QML_NAMED_ELEMENT(MessageListModel)
    QML_UNCREATABLE("Made by the workspace.")
};

struct TimelineViewForQml
{
    Q_GADGET
    QML_FOREIGN(TimelineView)
    QML_NAMED_ELEMENT(TimelineView)
    QML_UNCREATABLE("Made by the workspace.")
};
