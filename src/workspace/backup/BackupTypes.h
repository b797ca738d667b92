#pragma once

#include "BackupController.h"

#include <QQmlEngine>

// The types of this folder's QML module: backup and restore. The classes stay free of QML; they are named
// here so that the views can type what they are handed.

struct BackupControllerForQml
{
    Q_GADGET
    QML_FOREIGN(BackupController)
    QML_NAMED_ELEMENT(BackupController)
    QML_UNCREATABLE("Made by the workspace.")
};
