#pragma once

#include "ComposerController.h"
#include "ComposerView.h"
#include "StoryOffer.h"

#include <QQmlEngine>

// The types of this folder's QML module: the composer's actions, its story offer and its view object. The
// classes stay free of QML; they are named here so that the views can type what they are handed.

struct ComposerControllerForQml
{
    Q_GADGET
    QML_FOREIGN(ComposerController)
    QML_NAMED_ELEMENT(ComposerController)
    QML_UNCREATABLE("Made by the workspace.")
};

struct StoryOfferForQml
{
    Q_GADGET
    QML_FOREIGN(StoryOffer)
    QML_NAMED_ELEMENT(StoryOffer)
    QML_UNCREATABLE("Made by the workspace.")
};

struct ComposerViewForQml
{
    Q_GADGET
    QML_FOREIGN(ComposerView)
    QML_NAMED_ELEMENT(ComposerView)
    QML_UNCREATABLE("Made by the workspace.")
};
