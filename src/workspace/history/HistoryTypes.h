#pragma once

#include "HistoryController.h"

#include <QQmlEngine>

// The types of this folder's QML module: the history's actions. The classes stay free of QML; they are named
// here so that the views can type what they are handed.

struct HistoryControllerForQml
{
    Q_GADGET
    QML_FOREIGN(HistoryController)
    QML_NAMED_ELEMENT(HistoryController)
    QML_UNCREATABLE("Made by the workspace.")
};
