/*
 * Reads the parents and children of one stored image and turns each link into a map of values for
 * a thumbnail. show() clears the old family, notes the image and its session and starts
 * loadFlow(), which reads both lists, lets hold() tell the cache which bytes are in use and builds
 * the maps. clear() raises m_generation, so a flow started before it writes nothing when its reads
 * end. Opening a session or the history is left to whoever receives the signals.
 */
#include "ImageFamily.h"

#include "FlowGroup.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "Logging.h"
#include "SessionList.h"
#include "Timeline.h"

#include <qcoro/qcorofuture.h>

ImageFamily::ImageFamily(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

ImageFamily::~ImageFamily()
{
    m_parts.images.retain(this, {});
}

void ImageFamily::show(qint64 messageId, int index, bool generated, qint64 sessionId)
{
    clear();
    const auto &active = m_parts.sessions.activeSession();
    // With no session given and none active this is -1, which openSession() refuses.
    m_sessionId = sessionId >= 0 ? sessionId : (active ? active->id : -1);
    m_image = StoredImageRef::inMessage(messageId, index);
    m_hasHistory = generated;
    // Tells the view of the image at once, while both lists are still empty; loadFlow() signals
    // again when they are read.
    Q_EMIT changed();
    fireAndForget(loadFlow(*m_image, m_generation), lcUi());
}

void ImageFamily::clear()
{
    ++m_generation; // a family still being read is dropped
    m_image.reset();
    m_parentLinks.clear();
    m_childLinks.clear();
    m_parents.clear();
    m_children.clear();
    m_problem.clear();
    // Both link lists are empty by now, so this passes an empty list and gives up the bytes held
    // for the old thumbnails.
    hold();
    Q_EMIT changed();
}

QCoro::Task<> ImageFamily::loadFlow(StoredImageRef image, int generation)
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_parts.storage;
    QList<ImageLink> parents;
    QList<ImageLink> children;
    bool failed = false;
    try {
        parents = co_await alive.guard(storage.loadImageParents(image));
        children = co_await alive.guard(storage.loadImageChildren(image));
    } catch (const std::exception &) {
        // Only noted here, since the state may not be touched before the generation check. If the
        // children fail to load, the parents already read are not shown either.
        failed = true;
    }
    // One check after both reads is enough, because nothing of this object is changed between
    // them.
    if (generation != m_generation)
        co_return;
    if (failed) {
        m_problem = QStringLiteral("暂时无法读取这张图片的来源与衍生。");
        Q_EMIT changed();
        co_return;
    }
    m_parentLinks = std::move(parents);
    m_childLinks = std::move(children);
    // hold() reads the two link members, so it has to follow both moves.
    hold();
    // The size is taken before the append, so places count from 1, and the children start again at
    // 1.
    for (const ImageLink &link : std::as_const(m_parentLinks))
        m_parents.append(thumbnail(link, true, int(m_parents.size()) + 1));
    for (const ImageLink &link : std::as_const(m_childLinks))
        m_children.append(thumbnail(link, false, int(m_children.size()) + 1));
    Q_EMIT changed();
}

void ImageFamily::hold()
{
    QList<QByteArray> shown;
    for (const auto *links : {&m_parentLinks, &m_childLinks}) {
        for (const ImageLink &link : *links) {
            // A link without an attachment adds nothing here; thumbnail() can name its picture by
            // the stored id instead.
            if (link.attachment)
                shown.append(link.attachment->bytes());
        }
    }
    m_parts.images.retain(this, shown);
}

QVariantMap ImageFamily::thumbnail(const ImageLink &link, bool isParent, int place)
{
    QString source;
    // The attachment's own bytes come first, then the id of a generated image; with neither, the
    // source stays empty.
    if (link.attachment)
        source = m_parts.images.sourceFor(link.attachment->bytes());
    else if (link.image && link.image->generatedImageId)
        source = ImageCache::sourceForStored(*link.image->generatedImageId);
    const bool generated = link.image && link.image->generatedImageId;
    // A mask is no image of its own, and a gone parent has nothing left to open.
    const bool openable = !link.gone && link.image && link.image->messageId && link.sessionId;
    const auto &active = m_parts.sessions.activeSession();
    // openable is tested first because it guarantees the session and message ids dereferenced
    // after it. A matching session is not enough: the message must also be found in the timeline's
    // model.
    const bool inOpenSession = openable && active && active->id == *link.sessionId &&
                               m_parts.timeline.model()->findById(*link.image->messageId);
    const QString relation = relationText(link, isParent);
    return {
        {QStringLiteral("source"), source},
        {QStringLiteral("relationText"), relation},
        // What assistive technology calls it: the relation and the place in its group, which tells apart
        // several references.
        {QStringLiteral("name"), QStringLiteral("%1 %2：%3")
                                     .arg(isParent ? QStringLiteral("来源") : QStringLiteral("衍生"))
                                     .arg(place)
                                     .arg(relation)},
        {QStringLiteral("gone"), link.gone},
        {QStringLiteral("openable"), openable},
        {QStringLiteral("generated"), generated},
        // Only an image of the open timeline can be quoted or edited from the preview.
        {QStringLiteral("editable"), generated && inOpenSession},
        {QStringLiteral("messageId"), openable ? QVariant(*link.image->messageId) : QVariant()},
        {QStringLiteral("index"), link.image ? link.image->index : -1},
        {QStringLiteral("sessionId"), openable ? QVariant(*link.sessionId) : QVariant()},
    };
}

QString ImageFamily::relationText(const ImageLink &link, bool isParent)
{
    // Being gone outranks the relation, so a deleted reference reads as deleted and not as a
    // reference.
    if (link.gone)
        return QStringLiteral("已删除");
    switch (link.relation) {
    case ImageRelation::reference:
        return isParent ? QStringLiteral("参考图") : QStringLiteral("引用");
    case ImageRelation::source:
        return isParent ? QStringLiteral("原图") : QStringLiteral("编辑");
    case ImageRelation::mask:
        return QStringLiteral("蒙版");
    }
    return {};
}

QString ImageFamily::parentsTitle() const
{
    return QStringLiteral("来源 %1").arg(m_parents.size());
}

QString ImageFamily::childrenTitle() const
{
    return QStringLiteral("衍生 %1").arg(m_children.size());
}

QString ImageFamily::elsewhereText() const
{
    const auto &active = m_parts.sessions.activeSession();
    // No text is needed when nothing is shown or the image's session is the active one. A session
    // that is not in the list gives an empty text as well.
    if (!m_image || (active && active->id == m_sessionId))
        return {};
    for (const ChatSessionInfo &session : m_parts.sessions.sessions()) {
        if (session.id == m_sessionId)
            return QStringLiteral("位于会话「%1」").arg(session.title);
    }
    return {};
}

void ImageFamily::openSession()
{
    // clear() leaves m_sessionId as it was, so m_image is what tells whether an image is shown.
    if (m_image && m_sessionId >= 0)
        Q_EMIT sessionRequested(m_sessionId);
}

void ImageFamily::showInHistory()
{
    // hasHistory() is true only while m_image is set, which makes the dereference below valid.
    if (hasHistory())
        Q_EMIT historyRequested(*m_image);
}
