#pragma once

#include "PrivacyController.h"

#include <QQmlEngine>

// The types of this folder's QML module: privacy and local data. The classes stay free of QML; they are named
// here so that the views can type what they are handed.

struct PrivacyControllerForQml
{
    Q_GADGET
    QML_FOREIGN(PrivacyController)
    QML_NAMED_ELEMENT(PrivacyController)
    QML_UNCREATABLE("Made by the workspace.")
};
