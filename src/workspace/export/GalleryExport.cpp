/*
 * Builds the export in two stages: images are written one by one into the partial folder, then the
 * two index files are added and the folder is renamed. The list of file names ties the stages
 * together: add() appends each name, and finish() pairs name i with image i. The images handed to
 * finish() must therefore come in the order of the add() calls. Failed writes and renames surface
 * as ExternalFailure, and the destructor clears the partial folder unless the rename went through.
 */
#include "GalleryExport.h"

#include "Failure.h"
#include "ImageDownloadMetadata.h"
#include "ImageGenerationOptions.h"
#include "ImageStoryFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

// Checks open, write and flush in one condition, stopping at the first that fails. The flush
// matters: QFile buffers, so a full disk may show only when the buffer is written out, and the
// implicit close on return would swallow that error.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw ExternalFailure(QStringLiteral("无法写入导出文件 %1：%2").arg(path, file.errorString()));
}

/// The file name of image `index` in the folder: its number, then its own name.
QString imageFileName(const ExportedImage &image, int index)
{
    const QString name =
        DownloadMetadata::resolveImageDownloadMetadata(
            image.bytes, image.entry.asset.mimeType(), image.entry.asset.fileName(),
            image.entry.asset.imageUrl(), image.entry.createdAt.toDateTime().toMSecsSinceEpoch())
            .fileName;
    // Path separators and the characters Windows refuses each become an underscore, so "a/b:c.png"
    // turns into "a_b_c.png" and cannot name a subfolder.
    QString safe = name;
    for (const QChar forbidden : QStringLiteral("<>:\"/\\|?*"))
        safe.replace(forbidden, QLatin1Char('_'));
    // Index 2 gives "003-"; three digits are a minimum, so index 999 gives "1000-". The number
    // keeps two images with the same own name apart. The name is put in last, so a "%1" inside it
    // is not taken for a place marker.
    return QStringLiteral("%1-%2").arg(index + 1, 3, 10, QLatin1Char('0')).arg(safe);
}

} // namespace

// Starts from each story's own JSON and lays the history entry's ids and the file name over it.
// files.value(i) yields an empty name, not an error, when `files` is shorter than `images`.
QByteArray GalleryFolder::indexJson(const QList<ExportedImage> &images, const QStringList &files,
                                    const QString &exportedAt)
{
    Json list = Json::array();
    for (int i = 0; i < images.size(); ++i) {
        const ExportedImage &image = images[i];
        Json item = Json::parse(image.story.toJson().toStdString());
        // These two keys stand once at the top of the document, so they are taken out of the
        // items; erase() does nothing when a key is absent.
        item.erase("app");
        item.erase("version");
        item["id"] = image.entry.id;
        item["sessionId"] = image.entry.sessionId;
        item["file"] = files.value(i).toStdString();
        list.push_back(std::move(item));
    }
    const Json document{{"app", "Velora"},
                        {"version", ImageStory::kVersion},
                        {"exportedAt", exportedAt.toStdString()},
                        {"images", std::move(list)}};
    return QByteArray::fromStdString(document.dump(2));
}

// Builds the cards first and then sets them into the page, with image i linked to files[i] by a
// relative path, so the page works wherever the folder is moved.
QByteArray GalleryFolder::indexHtml(const QList<ExportedImage> &images, const QStringList &files,
                                    const QString &exportedAt)
{
    QString cards;
    for (int i = 0; i < images.size(); ++i) {
        const ExportedImage &image = images[i];
        const ImageStory &story = image.story;
        QStringList parents;
        for (const ImageStory::Parent &parent : story.parents)
            parents << parent.label();
        const QString file = files.value(i).toHtmlEscaped();
        // All eight values go into one arg() call, which replaces the markers in a single pass: a
        // prompt that contains "%2" keeps it as text. Chained calls would fill such a marker with
        // the next value.
        cards +=
            QStringLiteral(
                "<figure id=\"image-%1\"><a href=\"%2\"><img src=\"%2\" alt=\"%3\" loading=\"lazy\"></a>"
                "<figcaption><p class=\"prompt\">%3</p><p class=\"meta\">%4 · %5 · %6</p>"
                "<p class=\"meta\">%7 · #%1%8</p></figcaption></figure>\n")
                .arg(QString::number(image.entry.id), file,
                     (story.prompt.trimmed().isEmpty() ? QStringLiteral("无文本提示词") : story.prompt)
                         .toHtmlEscaped(),
                     ImageGenerationOptions::displaySizeLabel(story.actualSize).toHtmlEscaped(),
                     ImageGenerationOptions::displayQualityLabel(story.quality).toHtmlEscaped(),
                     image.entry.createdAt.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                     story.sessionTitle.toHtmlEscaped(),
                     parents.isEmpty() ? QString()
                                       : QStringLiteral(" · 来源 ") + parents.join(QStringLiteral("、")));
    }
    // One arg() call again, since the cards carry prompts that may hold markers. The "100%" in the
    // style stays as it is, because no digit follows the percent sign.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Velora 导出 · %1 张图片</title>\n<style>\n"
            "body{margin:0;padding:24px;background:#10131a;color:#e8ecf4;font-family:'Noto Sans CJK SC',"
            "'PingFang SC','Microsoft YaHei',sans-serif}\n"
            "h1{font-size:22px;margin:0 0 4px}header p{color:#9aa3b5;margin:0 0 20px;font-size:13px}\n"
            "main{display:grid;grid-template-columns:repeat(auto-fill,minmax(240px,1fr));gap:16px}\n"
            "figure{margin:0;background:#1a1f2b;border:1px solid "
            "#2a3142;border-radius:16px;overflow:hidden}\n"
            "img{display:block;width:100%;aspect-ratio:1;object-fit:cover;background:#0b0d12}\n"
            "figcaption{padding:10px 12px 12px}.prompt{margin:0 0 6px;font-size:14px;line-height:1.4}\n"
            ".meta{margin:2px 0;color:#9aa3b5;font-size:12px}\n"
            "</style>\n</head>\n<body>\n<header><h1>Velora 导出</h1><p>%1 张图片 · 导出于 %2 · 详细数据见 "
            "<a href=\"index.json\" style=\"color:#8fb4ff\">index.json</a></p></header>\n<main>\n%3</main>\n"
            "</body>\n</html>\n")
            .arg(QString::number(images.size()), exportedAt.toHtmlEscaped(), cards);
    return page.toUtf8();
}

// m_partial is built from m_target, which relies on m_target being declared first in the class. A
// taken name is refused before anything on disk is touched.
GalleryFolder::GalleryFolder(QString target)
    : m_target(std::move(target)), m_partial(m_target + QStringLiteral(".part"))
{
    if (QFileInfo::exists(m_target))
        throw ExternalFailure(QStringLiteral("导出文件夹 %1 已存在，请换一个名称。").arg(m_target));
    // A partial folder may remain from a process that ended before its destructor ran; its old
    // images must not end up in this export.
    QDir(m_partial).removeRecursively();
    if (!QDir().mkpath(m_partial))
        throw ExternalFailure(QStringLiteral("无法创建导出文件夹 %1。").arg(m_partial));
}

// Also covers a finish() that threw halfway, since the flag is set only at its very end.
GalleryFolder::~GalleryFolder()
{
    if (!m_finished)
        QDir(m_partial).removeRecursively();
}

// The number comes from the count of names so far, and the name is recorded only after the write
// succeeded. After a failed write the next call gets the same number, and the indexes never list
// the failed file.
QString GalleryFolder::add(const ExportedImage &image, bool embedStory)
{
    const QString name = imageFileName(image, int(m_files.size()));
    writeFile(QDir(m_partial).filePath(name),
              embedStory ? ImageStoryFiles::embed(image.bytes, image.story) : image.bytes);
    m_files << name;
    return name;
}

void GalleryFolder::finish(const QList<ExportedImage> &images)
{
    // Taken once, so both index files state the same time.
    const QString exportedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    const QDir folder(m_partial);
    writeFile(folder.filePath(QStringLiteral("index.json")), indexJson(images, m_files, exportedAt));
    writeFile(folder.filePath(QStringLiteral("index.html")), indexHtml(images, m_files, exportedAt));
    // Comes after every write: the final name appears only on a folder that already holds all its
    // images and both indexes.
    if (!QDir().rename(m_partial, m_target))
        throw ExternalFailure(QStringLiteral("无法把导出文件夹命名为 %1。").arg(m_target));
    m_finished = true;
}
