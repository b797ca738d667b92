/*
 * Derives what the composer displays from the draft, the generation lock, the session list and the
 * chat service. Apart from the start-up flag it keeps no state of its own: the getters compute
 * their answer on every call, and the constructor forwards the sources' change signals as the
 * view's own so that bindings read again. A getter that comes to depend on another source
 * therefore needs a matching connection there.
 */
#include "ComposerView.h"

#include "Draft.h"
#include "GenerationLock.h"
#include "ImageCache.h"
#include "OpenAIChatService.h"
#include "SessionList.h"

namespace {

// The menus mark the current value: the view decides which entry that is, the menu only shows it.
QVariantMap choice(const QVariant &value, const QString &title, const QString &label, bool current)
{
    // The value keeps its own type: text for sizes and qualities, an int for counts, as
    // ComposerController::updateCount() takes it.
    return QVariantMap{{QStringLiteral("value"), value},
                       {QStringLiteral("text"), QStringLiteral("%1 · %2").arg(title, label)},
                       {QStringLiteral("current"), current}};
}

QVariantList choicesOf(const QList<ImageGenerationOptions::Choice> &choices, const QString &title,
                       const QString &current)
{
    QVariantList list;
    for (const auto &entry : choices)
        list.append(choice(entry.value, title, entry.label, entry.value == current));
    return list;
}

const QString kCountTitle = QStringLiteral("张数");

} // namespace

ComposerView::ComposerView(const Draft &draft, const GenerationLock &lock, const SessionList &sessions,
                           ImageCache &images, const OpenAIChatService &chatService, QObject *parent)
    : QObject(parent), m_draft(draft), m_lock(lock), m_sessions(sessions), m_images(images),
      m_chatService(chatService)
{
    connect(&draft, &Draft::attachmentsChanged, this, &ComposerView::attachmentsChanged);
    // Send is offered once there is a prompt or a reference image.
    connect(&draft, &Draft::textChanged, this, &ComposerView::enablingChanged);
    // The same draft signal is forwarded twice, because attachments change both the reference row
    // and whether there is something to send.
    connect(&draft, &Draft::attachmentsChanged, this, &ComposerView::enablingChanged);
    connect(&draft, &Draft::optionsChanged, this, &ComposerView::optionsChanged);
    // Feeds stopOffered(), the one getter here that reads the lock.
    connect(&lock, &GenerationLock::sendingChanged, this, &ComposerView::enablingChanged);
    // The prompt, reference and send states all require an active session, so a switch has to
    // refresh them.
    connect(&sessions, &SessionList::activeSessionChanged, this, &ComposerView::enablingChanged);
}

QVariantList ComposerView::pendingImages() const
{
    QVariantList list;
    for (const auto &image : m_draft.attachments()) {
        // Entries follow the order of the draft's attachments. The source is asked of the image
        // cache on each read, which is why the cache is held as a non-const reference.
        list.append(QVariantMap{{QStringLiteral("source"), m_images.sourceFor(image.bytes())},
                                {QStringLiteral("fileName"), image.name()}});
    }
    return list;
}

bool ComposerView::hasPendingImages() const
{
    return !m_draft.attachments().isEmpty();
}

QString ComposerView::pendingHeading() const
{
    // Shows the number even when it is 0, unlike referencePillText(), which then drops it.
    return QStringLiteral("已选择参考图（%1 张）").arg(m_draft.attachments().size());
}

QString ComposerView::referencePillText() const
{
    const auto count = m_draft.attachments().size();
    return count == 0 ? QStringLiteral("参考图") : QStringLiteral("参考图 %1").arg(count);
}

QString ComposerView::composerHint() const
{
    return m_draft.attachments().isEmpty()
               ? QStringLiteral("描述你想要的图片，例如：电影感海边日落、暖色调、超细节等...")
               : QStringLiteral("输入描述，结合参考图一起生成...");
}

QString ComposerView::sizePillText() const
{
    return QStringLiteral("尺寸 · %1")
        .arg(ImageGenerationOptions::displaySizeLabel(m_draft.options().size()));
}

QString ComposerView::qualityPillText() const
{
    return QStringLiteral("质量 · %1")
        .arg(ImageGenerationOptions::displayQualityLabel(m_draft.options().quality()));
}

QString ComposerView::countPillText() const
{
    // Reads the count after heldToModel(), not the draft's raw choice, so the pill agrees with the
    // entry countChoices() marks.
    return QStringLiteral("%1 · %2")
        .arg(kCountTitle)
        .arg(m_chatService.heldToModel(m_draft.options()).count());
}

QVariantList ComposerView::sizeChoices() const
{
    return choicesOf(ImageGenerationOptions::supportedSizes(), QStringLiteral("尺寸"),
                     m_draft.options().size());
}

QVariantList ComposerView::qualityChoices() const
{
    return choicesOf(ImageGenerationOptions::supportedQualities(), QStringLiteral("质量"),
                     m_draft.options().quality());
}

QVariantList ComposerView::countChoices() const
{
    // The count a send takes, as the pill reads it: a model held to one image marks 1.
    const int current = m_chatService.heldToModel(m_draft.options()).count();
    QVariantList list;
    // The service sets the upper end: a most of 4 lists 1 to 4, a most of 1 leaves a single entry.
    for (int count = 1; count <= m_chatService.mostImagesPerSend(); ++count)
        list.append(choice(count, kCountTitle, QString::number(count), count == current));
    return list;
}

QString ComposerView::countNote() const
{
    return m_chatService.singleImageNote();
}

// While generations run the next prompt is written and sent (it joins the queue); the button stops the
// last one started only when there is nothing to send.
bool ComposerView::promptEnabled() const
{
    // The flag starts out true, so the prompt stays disabled until setInitializing(false) is
    // called, even with an active session.
    return !m_initializing && hasActiveSession();
}

bool ComposerView::referenceEnabled() const
{
    return hasActiveSession();
}

bool ComposerView::sendEnabled() const
{
    // Neither the start-up flag nor the lock is consulted here; a running generation does not
    // disable sending.
    return hasActiveSession() && hasContent();
}

bool ComposerView::stopOffered() const
{
    // With a generation running and an empty draft the button stops; typing one letter turns it
    // back into send, and clearing the text offers stop again. Without an active session
    // sendEnabled() is false, so stop is offered whatever the draft holds.
    return m_lock.isSending() && !sendEnabled();
}

bool ComposerView::hasContent() const
{
    // A prompt of spaces or line breaks alone counts as empty, but one reference image is enough
    // without any text.
    return !m_draft.text().trimmed().isEmpty() || !m_draft.attachments().isEmpty();
}

bool ComposerView::hasActiveSession() const
{
    return m_sessions.activeSession().has_value();
}

void ComposerView::setInitializing(bool initializing)
{
    if (initializing == m_initializing)
        return;
    m_initializing = initializing;
    // Of the properties this signal covers, only promptEnabled depends on the flag.
    Q_EMIT enablingChanged();
}
