#pragma once

#include "UpdateFlow.h"

#include <QQmlEngine>

// The update flow as the dialogs reach it: it lives in the library below this QML module, so it is named in
// this module here: the dialogs type their flow with it.
struct UpdateFlowForQml
{
    Q_GADGET
    QML_FOREIGN(UpdateFlow)
    QML_NAMED_ELEMENT(UpdateFlow)
    QML_UNCREATABLE("Owned by the workspace.")
};
