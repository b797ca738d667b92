#pragma once

#include "ImageLineage.h"

#include <QList>
#include <QString>

#include <optional>

/// Where a saved image came from, as written into the file itself: what was asked for, by which model, in
/// which session, and the stored images it was made from.
struct ImageStory
{
    /// A stored image this one was made from: a generated image by its id, or a user's reference image by its
    /// message and place there.
    struct Parent
    {
        QString relation; // "reference" or "source"
        std::optional<qint64> imageId;
        std::optional<qint64> messageId;
        int index = 0;

        /// "#12" for a generated image, "消息 7 第 2 张" for a user's reference image.
        QString label() const;

        friend bool operator==(const Parent &, const Parent &) = default;
    };

    QString prompt;
    /// Empty when the answer did not say which model made it.
    QString model;
    /// The size asked for ("auto", "1536x1024", ...), and the pixel size the picture has ("1536x1024").
    QString requestedSize;
    QString actualSize;
    QString quality;
    /// ISO 8601 with its offset, as the answer was stored.
    QString createdAt;
    QString sessionTitle;
    QList<Parent> parents;

    friend bool operator==(const ImageStory &, const ImageStory &) = default;

    /// The members as our own compact JSON object ({"app": "Velora", "version": 1, ...}); with `asciiOnly`,
    /// every other character is written as a \u escape.
    QByteArray toJson(bool asciiOnly = false) const;
    /// The story of a JSON object written by toJson(); nullopt for anything else (another program's text, a
    /// version this program does not know, a value of the wrong kind).
    static std::optional<ImageStory> fromJson(QByteArrayView json);
    /// The parents named by `links`; links to deleted images (and masks, which are no stored image) are left
    /// out.
    static QList<Parent> parentsOf(const QList<ImageLink> &links);
    /// The lines a person reads in an image viewer's description field.
    QString readableText() const;

    /// Our own JSON's format version.
    static constexpr int kVersion = 1;
};
