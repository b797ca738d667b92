#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

#include <sys/stat.h>

/// One entry of a test archive; a name ending in "/" is a folder.
struct ZipEntry
{
    QString name;
    QByteArray content; ///< for a link, the path it points to
    bool executable = false;
    quint32 mode = 0;   ///< the stored Unix type and permissions, when not those of a plain file or folder
    QString fromFile{}; ///< a file whose bytes are the content (read when the archive is written), deflated
};

/// Writes `entries` as a zip archive at `path`, names taken as they are (hostile ones included).
inline bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    if (entries.isEmpty()) {
        // libzip writes no file for an archive without entries: an empty archive is its end record alone.
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QByteArray("PK\x05\x06") + QByteArray(18, '\0')) == 22;
    }
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else if (!entry.fromFile.isEmpty()) {
            zip_source_t *source =
                zip_source_file(archive, QFile::encodeName(entry.fromFile).constData(), 0, -1);
            index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index >= 0)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
            else if (source)
                zip_source_free(source);
        } else {
            // libzip reads the bytes when the archive is closed: keep a copy it owns.
            void *bytes = malloc(size_t(std::max<qsizetype>(entry.content.size(), 1)));
            memcpy(bytes, entry.content.constData(), size_t(entry.content.size()));
            zip_source_t *source = zip_source_buffer(archive, bytes, zip_uint64_t(entry.content.size()), 1);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        const zip_uint32_t mode =
            entry.mode ? entry.mode
                       : (name.endsWith('/') ? S_IFDIR | 0755 : S_IFREG | (entry.executable ? 0755 : 0644));
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    return zip_close(archive) == 0;
}
