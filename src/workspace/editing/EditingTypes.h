#pragma once

#include "EditController.h"

#include <QQmlEngine>

// The types of this folder's QML module: the edits of generated images. The classes stay free of QML; they
// are named here so that the views can type what they are handed.

struct EditControllerForQml
{
    Q_GADGET
    QML_FOREIGN(EditController)
    QML_NAMED_ELEMENT(EditController)
    QML_UNCREATABLE("Made by the workspace.")
};
