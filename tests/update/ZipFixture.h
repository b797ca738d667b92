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
    QByteArray content;
    bool executable = false;
};

/// Writes `entries` as a zip archive at `path`, names taken as they are (hostile ones included).
inline bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        zip_int64_t index = -1;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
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
            (name.endsWith('/') ? S_IFDIR | 0755 : S_IFREG | (entry.executable ? 0755 : 0644));
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    return zip_close(archive) == 0;
}
