#pragma once

#include "EditComparison.h"
#include "ImageFamily.h"

#include <QQmlEngine>

// The types of this folder's QML module: the open preview's family and comparison. The classes stay free of
// QML; they are named here so that the views can type what they are handed.

struct ImageFamilyForQml
{
    Q_GADGET
    QML_FOREIGN(ImageFamily)
    QML_NAMED_ELEMENT(ImageFamily)
    QML_UNCREATABLE("Made by the workspace.")
};

struct EditComparisonForQml
{
    Q_GADGET
    QML_FOREIGN(EditComparison)
    QML_NAMED_ELEMENT(EditComparison)
    QML_UNCREATABLE("Made by the workspace.")
};
