#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class Draft;
class GenerationLock;
class ImageCache;
class OpenAIChatService;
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
    /// How many images a send asks for: the chosen count, as the configured model takes it.
    Q_PROPERTY(QString countPillText READ countPillText NOTIFY optionsChanged)
    /// The menus' entries: value, text and whether it is the current value.
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices NOTIFY optionsChanged)
    Q_PROPERTY(QVariantList qualityChoices READ qualityChoices NOTIFY optionsChanged)
    /// The counts the configured model takes (the model is read when the options change).
    Q_PROPERTY(QVariantList countChoices READ countChoices NOTIFY optionsChanged)
    /// Why the count menu offers one image only; empty when it offers several.
    Q_PROPERTY(QString countNote READ countNote NOTIFY optionsChanged)
    Q_PROPERTY(bool promptEnabled READ promptEnabled NOTIFY enablingChanged)
    Q_PROPERTY(bool referenceEnabled READ referenceEnabled NOTIFY enablingChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY enablingChanged)
    /// The send button stops the running generation or edit instead.
    Q_PROPERTY(bool stopOffered READ stopOffered NOTIFY enablingChanged)

public:
    /// Reference images are shown through `images`, the counts a send takes asked of `chatService`; all of
    /// them outlive the view.
    ComposerView(const Draft &draft, const GenerationLock &lock, const SessionList &sessions,
                 ImageCache &images, const OpenAIChatService &chatService, QObject *parent = nullptr);

    QVariantList pendingImages() const;
    bool hasPendingImages() const;
    QString pendingHeading() const;
    QString referencePillText() const;
    QString composerHint() const;
    QString sizePillText() const;
    QString qualityPillText() const;
    QString countPillText() const;
    QVariantList sizeChoices() const;
    QVariantList qualityChoices() const;
    QVariantList countChoices() const;
    QString countNote() const;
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
    const OpenAIChatService &m_chatService;
    bool m_initializing = true;
};
