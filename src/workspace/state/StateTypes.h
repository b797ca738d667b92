#pragma once

#include "Draft.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "HistoryList.h"

#include <QAbstractItemModel>
#include <QQmlEngine>

// The types of this folder's QML module: the shared state the views read (through the workspace's
// properties). The classes stay free of QML; they are named here so that the views can type what they are
// handed.

struct GenerationLockForQml
{
    Q_GADGET
    QML_FOREIGN(GenerationLock)
    QML_NAMED_ELEMENT(GenerationLock)
    QML_UNCREATABLE("Made by the workspace.")
};

struct GenerationQueueForQml
{
    Q_GADGET
    QML_FOREIGN(GenerationQueue)
    QML_NAMED_ELEMENT(GenerationQueue)
    QML_UNCREATABLE("Made by the workspace.")
};

struct DraftForQml
{
    Q_GADGET
    QML_FOREIGN(Draft)
    QML_NAMED_ELEMENT(Draft)
    QML_UNCREATABLE("Made by the workspace.")
};

struct HistoryListForQml
{
    Q_GADGET
    QML_FOREIGN(HistoryList)
    QML_NAMED_ELEMENT(HistoryList)
    QML_UNCREATABLE("Made by the workspace.")
};

// The base of the list models the views show (the timeline's messages, the picker, the history cards). Qt's
// own QML modules do not describe it, so without this the tooling cannot resolve any model derived from it.
struct QAbstractItemModelForQml
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};
