#pragma once

#include <QByteArray>
#include <QString>

/// What a fetch by address gave: the body, or empty bytes and why, in the user's words.
struct FetchedImage
{
    QByteArray bytes;
    QString failure; // empty when nothing more is known than that no bytes came
};
