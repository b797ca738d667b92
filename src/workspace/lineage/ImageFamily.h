#pragma once

#include "ImageLineage.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>
#include <QVariantList>

/// The family of the image an open preview shows: the stored images it was made from and those made from
/// it, as thumbnails the preview lists. Each names where its image lives, so the preview can open it, or
/// its session.
class ImageFamily : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList parents READ parents NOTIFY changed)
    Q_PROPERTY(QVariantList children READ children NOTIFY changed)
    Q_PROPERTY(QString parentsTitle READ parentsTitle NOTIFY changed)
    Q_PROPERTY(QString childrenTitle READ childrenTitle NOTIFY changed)
    /// "位于会话「…」" for an image of another session than the open one; empty otherwise.
    Q_PROPERTY(QString elsewhereText READ elsewhereText NOTIFY changed)
    /// Why the family could not be read; empty otherwise.
    Q_PROPERTY(QString problemText READ problemText NOTIFY changed)
    /// A generated image: the history can be narrowed to its family.
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY changed)

public:
    explicit ImageFamily(WorkspaceParts parts, QObject *parent = nullptr);
    ~ImageFamily() override;

    /// Reads the family of the image at `index` of the message `messageId` (a generated image, or a user's
    /// reference), which lives in the session `sessionId` (the open one when negative). What was shown
    /// before goes at once.
    Q_INVOKABLE void show(qint64 messageId, int index, bool generated, qint64 sessionId = -1);
    /// The preview closed: nothing is shown, and a family still being read is dropped.
    Q_INVOKABLE void clear();
    /// Asks for the shown image's session to be opened.
    Q_INVOKABLE void openSession();
    /// Asks for the history narrowed to the shown image's family.
    Q_INVOKABLE void showInHistory();

    QVariantList parents() const { return m_parents; }
    QVariantList children() const { return m_children; }
    QString parentsTitle() const;
    QString childrenTitle() const;
    QString elsewhereText() const;
    QString problemText() const { return m_problem; }
    bool hasHistory() const { return m_image && m_hasHistory; }

    /// What a thumbnail says of its link: "参考图", "原图", "蒙版" for a parent, "引用" or "编辑" for a
    /// child, "已删除" for a parent that is gone.
    static QString relationText(const ImageLink &link, bool isParent);

Q_SIGNALS:
    void changed();
    void sessionRequested(qint64 sessionId);
    void historyRequested(StoredImageRef image);

private:
    QCoro::Task<> loadFlow(StoredImageRef image, int generation);
    /// What the preview needs of one thumbnail (see FamilyThumbnail.qml).
    QVariantMap thumbnail(const ImageLink &link, bool isParent, int place);
    void hold();

    WorkspaceParts m_parts;
    std::optional<StoredImageRef> m_image;
    qint64 m_sessionId = -1;
    bool m_hasHistory = false;
    QList<ImageLink> m_parentLinks;
    QList<ImageLink> m_childLinks;
    QVariantList m_parents;
    QVariantList m_children;
    QString m_problem;
    int m_generation = 0;
    Lifetime m_lifetime; // last: destroyed first
};
