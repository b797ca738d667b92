#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class Draft;
class GenerationLock;
class ImageCache;
class SessionList;

/// The composer as the screen shows it: the pending reference images, the pills' texts and choices, the
/// prompt's hint, and what may be used now. Start-up is told by the workspace (setInitializing()).
class ComposerView : public QObject
{
    Q_OBJECT
    /// One entry per reference image: its image source and file name.
    Q_PROPERTY(QVariantList pendingImages READ pendingImages NOTIFY attachmentsChanged)
    /// The composer shows its reference row (and stands taller).
    Q_PROPERTY(bool hasPendingImages READ hasPendingImages NOTIFY attachmentsChanged)
    Q_PROPERTY(QString pendingHeading READ pendingHeading NOTIFY attachmentsChanged)
    Q_PROPERTY(QString referencePillText READ referencePillText NOTIFY attachmentsChanged)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY attachmentsChanged)
    Q_PROPERTY(QString sizePillText READ sizePillText NOTIFY optionsChanged)
    Q_PROPERTY(QString qualityPillText READ qualityPillText NOTIFY optionsChanged)
    /// The menus' entries: value and text.
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices CONSTANT)
    Q_PROPERTY(QVariantList qualityChoices READ qualityChoices CONSTANT)
    Q_PROPERTY(bool promptEnabled READ promptEnabled NOTIFY enablingChanged)
    Q_PROPERTY(bool referenceEnabled READ referenceEnabled NOTIFY enablingChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY enablingChanged)
    /// The send button stops the running generation or edit instead.
    Q_PROPERTY(bool stopOffered READ stopOffered NOTIFY enablingChanged)

public:
    /// Reference images are shown through `images`; all of them outlive the view.
    ComposerView(const Draft &draft, const GenerationLock &lock, const SessionList &sessions,
                 ImageCache &images, QObject *parent = nullptr);

    QVariantList pendingImages() const;
    bool hasPendingImages() const;
    QString pendingHeading() const;
    QString referencePillText() const;
    QString composerHint() const;
    QString sizePillText() const;
    QString qualityPillText() const;
    QVariantList sizeChoices() const;
    QVariantList qualityChoices() const;
    bool promptEnabled() const;
    bool referenceEnabled() const;
    bool sendEnabled() const;
    bool stopOffered() const;

    /// Whether start-up still runs; the prompt waits for it.
    void setInitializing(bool initializing);

Q_SIGNALS:
    void attachmentsChanged();
    void optionsChanged();
    void enablingChanged();

private:
    bool hasActiveSession() const;
    bool hasContent() const;

    const Draft &m_draft;
    const GenerationLock &m_lock;
    const SessionList &m_sessions;
    ImageCache &m_images;
    bool m_initializing = true;
};
