#pragma once

#include "SendController.h"

#include <QQmlEngine>

// The types of this folder's QML module: sending and retrying. The classes stay free of QML; they are named
// here so that the views can type what they are handed.

struct SendControllerForQml
{
    Q_GADGET
    QML_FOREIGN(SendController)
    QML_NAMED_ELEMENT(SendController)
    QML_UNCREATABLE("Made by the workspace.")
};
