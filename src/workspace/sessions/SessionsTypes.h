#pragma once

#include "SessionActions.h"
#include "SessionsView.h"

#include <QQmlEngine>

// The types of this folder's QML module: the sessions' actions and their view object. The classes stay free
// of QML; they are named here so that the views can type what they are handed.

struct SessionActionsForQml
{
    Q_GADGET
    QML_FOREIGN(SessionActions)
    QML_NAMED_ELEMENT(SessionActions)
    QML_UNCREATABLE("Made by the workspace.")
};

struct SessionsViewForQml
{
    Q_GADGET
    QML_FOREIGN(SessionsView)
    QML_NAMED_ELEMENT(SessionsView)
    QML_UNCREATABLE("Made by the workspace.")
};
