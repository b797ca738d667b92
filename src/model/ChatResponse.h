#pragma once

#include "GeneratedImageAsset.h"

#include <QList>
#include <QString>

/// The result of one generation or edit: a text (never empty) and the images found, in order.
struct ChatResponse
{
    QString text;
    QList<GeneratedImageAsset> images;
};
