#pragma once

#include <QAbstractListModel>
#include <QFileInfoList>
#include <QQmlEngine>
#include <QSet>
#include <QUrl>

/// The application's own picker for reference images, used where the desktop offers no native dialog:
/// the folders and image files of one folder, several files selectable across folders.
class ImagePickerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY folderChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY selectionChanged)
    /// The folder picking starts in (the screen's picture folder), also for a native dialog.
    Q_PROPERTY(QUrl startFolderUrl READ startFolderUrl WRITE setStartFolderUrl NOTIFY startFolderUrlChanged)
    /// Whether this desktop has a native file dialog to use instead.
    Q_PROPERTY(bool useNativeDialog READ useNativeDialog CONSTANT)

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        UrlRole,
        IsFolderRole,
        SelectedRole,
    };

    explicit ImagePickerModel(QObject *parent = nullptr);

    /// Whether a file name has one of the picker's image extensions (bmp, gif, jpeg, jpg, png).
    static bool isPickable(const QString &fileName);

    QString folder() const { return m_folder; }
    bool canGoUp() const;
    QString emptyText() const;
    int selectedCount() const { return int(m_selected.size()); }
    QString confirmText() const;
    static bool useNativeDialog();
    QUrl startFolderUrl() const { return m_startFolderUrl; }
    void setStartFolderUrl(const QUrl &url);

    /// Shows `path`, or the start folder the first time with no path.
    Q_INVOKABLE void open(const QString &path = {});
    Q_INVOKABLE void goUp();
    /// A folder opens; a file is selected or unselected.
    Q_INVOKABLE void activate(int row);
    /// The selected files, in the order they were selected; the selection is cleared.
    Q_INVOKABLE QList<QUrl> takeSelection();
    Q_INVOKABLE void clearSelection();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void folderChanged();
    void startFolderUrlChanged();
    void selectionChanged();

private:
    QString m_folder;
    QUrl m_startFolderUrl;
    QFileInfoList m_entries;
    QList<QString> m_selected; // absolute paths, in selection order
};
