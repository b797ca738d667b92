#pragma once

#include "ExportController.h"

#include <QQmlEngine>

// The types of this folder's QML module: the export. The classes stay free of QML; they are named here so
// that the views can type what they are handed.

struct ExportControllerForQml
{
    Q_GADGET
    QML_FOREIGN(ExportController)
    QML_NAMED_ELEMENT(ExportController)
    QML_UNCREATABLE("Made by the workspace.")
};
