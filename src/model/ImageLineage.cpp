/*
 * Converts an image relation to its word and back, with the words spelled only in
 * imageRelationName.
 */
#include "ImageLineage.h"

QString imageRelationName(ImageRelation relation)
{
    switch (relation) {
    case ImageRelation::reference:
        return QStringLiteral("reference");
    case ImageRelation::source:
        return QStringLiteral("source");
    case ImageRelation::mask:
        return QStringLiteral("mask");
    }
    return QStringLiteral("reference");
}

std::optional<ImageRelation> parseImageRelation(const QString &text)
{
    // Tries each relation's word with an exact, case-sensitive match; a relation left out of this
    // list would parse as nullopt.
    for (const auto relation : {ImageRelation::reference, ImageRelation::source, ImageRelation::mask}) {
        if (imageRelationName(relation) == text)
            return relation;
    }
    return std::nullopt;
}
