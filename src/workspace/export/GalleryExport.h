#pragma once

#include "GeneratedImageHistoryEntry.h"
#include "ImageStory.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

/// One image of an export: its history entry, its bytes and the story it carries.
struct ExportedImage
{
    GeneratedImageHistoryEntry entry;
    QByteArray bytes;
    ImageStory story;
};

/// A folder that shows images away from the application: each image file (with its story written in when
/// asked), an index.json of prompts, options, times and lineage, and an index.html gallery that needs
/// nothing but a browser. Everything is written into "{target}.part", which takes the final name only in
/// finish(): an export cancelled or failed (the folder destroyed before finish()) leaves nothing behind.
/// Any thread; throws an ExternalFailure in the user's words when a file cannot be written.
class GalleryFolder
{
public:
    /// `target` must not exist yet.
    explicit GalleryFolder(QString target);
    ~GalleryFolder();
    GalleryFolder(const GalleryFolder &) = delete;
    GalleryFolder &operator=(const GalleryFolder &) = delete;

    /// Writes the next image; gives the file name it got ("003-lighthouse.png").
    QString add(const ExportedImage &image, bool embedStory);
    /// Writes the two index files for `images` (their bytes are not needed) and names the folder.
    void finish(const QList<ExportedImage> &images);

    /// The index.json document: {"app": "Velora", "exportedAt": ..., "images": [...]}.
    static QByteArray indexJson(const QList<ExportedImage> &images, const QStringList &files,
                                const QString &exportedAt);
    /// The index.html gallery: one card per image with its picture, prompt, options, time and parents.
    static QByteArray indexHtml(const QList<ExportedImage> &images, const QStringList &files,
                                const QString &exportedAt);

private:
    QString m_target;
    QString m_partial;
    QStringList m_files;
    bool m_finished = false;
};
