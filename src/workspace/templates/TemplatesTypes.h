#pragma once

#include "TemplateController.h"

#include <QQmlEngine>

// The types of this folder's QML module: the prompt templates' actions. The classes stay free of QML; they
// are named here so that the views can type what they are handed.

struct TemplateControllerForQml
{
    Q_GADGET
    QML_FOREIGN(TemplateController)
    QML_NAMED_ELEMENT(TemplateController)
    QML_UNCREATABLE("Made by the workspace.")
};
