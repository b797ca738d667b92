/*
 * Lists one folder's subfolders and image files as a flat model and keeps a selection that
 * outlasts moving between folders. open() replaces the listing, and activate() and goUp() navigate
 * through it. The selection is held as absolute paths apart from the rows, so a file is still
 * marked when its folder is shown again. takeSelection() hands the paths over as URLs and empties
 * the selection.
 */
#include "ImagePickerModel.h"

#include "ComposerRules.h"

#include <QDir>

ImagePickerModel::ImagePickerModel(QObject *parent) : QAbstractListModel(parent) {}

bool ImagePickerModel::isPickable(const QString &fileName)
{
    // Shares the rule with ComposerRules::referenceRefusal(), so the list does not offer a file
    // that would be refused for its name.
    return ComposerRules::isReferenceImageName(fileName);
}

bool ImagePickerModel::useNativeDialog()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    // Decided at compile time, which is why the property can be CONSTANT.
    return false;
#endif
}

void ImagePickerModel::setStartFolderUrl(const QUrl &url)
{
    if (url == m_startFolderUrl)
        return;
    m_startFolderUrl = url;
    Q_EMIT startFolderUrlChanged();
}

bool ImagePickerModel::canGoUp() const
{
    // False before the first open(), when there is no folder yet, and at the root of the file
    // system.
    return !m_folder.isEmpty() && !QDir(m_folder).isRoot();
}

QString ImagePickerModel::emptyText() const
{
    return QStringLiteral("此文件夹中没有图片");
}

QString ImagePickerModel::confirmText() const
{
    return m_selected.isEmpty() ? QStringLiteral("选择")
                                : QStringLiteral("选择（%1）").arg(m_selected.size());
}

void ImagePickerModel::open(const QString &path)
{
    QString target = path;
    if (target.isEmpty()) {
        if (!m_folder.isEmpty())
            target = m_folder; // where the user left off
        else
            target = startFolderUrl().toLocalFile();
    }
    QDir dir(target);
    // Returns before anything is touched, so a missing folder leaves the present listing and
    // folder in place.
    if (!dir.exists())
        return;
    QFileInfoList entries;
    const QFileInfoList all =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable,
                          QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : all) {
        if (entry.isDir() || isPickable(entry.fileName()))
            entries << entry;
    }
    // The folder and its entries change together inside the reset, so views never see rows of one
    // folder under the path of another.
    beginResetModel();
    m_folder = dir.absolutePath();
    m_entries = std::move(entries);
    endResetModel();
    Q_EMIT folderChanged();
}

void ImagePickerModel::goUp()
{
    // m_folder comes from QDir::absolutePath(), so its parent is the path without the last part:
    // "/a/b" opens "/a".
    if (canGoUp())
        open(QFileInfo(m_folder).absolutePath());
}

void ImagePickerModel::activate(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    // A copy, since open() replaces m_entries.
    const QFileInfo entry = m_entries[row];
    if (entry.isDir()) {
        open(entry.absoluteFilePath());
        return;
    }
    const QString path = entry.absoluteFilePath();
    // removeOne() tells whether the path was selected, which makes this a toggle. After A, B, A
    // the selection is B; choosing A once more puts it last: B, A.
    if (!m_selected.removeOne(path))
        m_selected << path;
    Q_EMIT dataChanged(index(row), index(row), {SelectedRole});
    Q_EMIT selectionChanged();
}

QList<QUrl> ImagePickerModel::takeSelection()
{
    QList<QUrl> urls;
    // The URLs are built first because clearSelection() empties the list they come from.
    for (const QString &path : std::as_const(m_selected))
        urls << QUrl::fromLocalFile(path);
    clearSelection();
    return urls;
}

void ImagePickerModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    // Marks all rows as changed instead of searching for the selected ones, which may lie in other
    // folders. An empty listing has no first or last row to name.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {SelectedRole});
    Q_EMIT selectionChanged();
}

int ImagePickerModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ImagePickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QFileInfo &entry = m_entries[index.row()];
    switch (role) {
    case NameRole:
        return entry.fileName();
    case UrlRole:
        return QUrl::fromLocalFile(entry.absoluteFilePath());
    case IsFolderRole:
        return entry.isDir();
    case SelectedRole:
        return m_selected.contains(entry.absoluteFilePath());
    default:
        return {};
    }
}

QHash<int, QByteArray> ImagePickerModel::roleNames() const
{
    // These names are what QML delegates bind to; renaming one breaks them without a compile error
    // here.
    return {{NameRole, "name"}, {UrlRole, "url"}, {IsFolderRole, "isFolder"}, {SelectedRole, "selected"}};
}
