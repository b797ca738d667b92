#pragma once

#include "ChatImageAttachment.h"
#include "ImageGenerationOptions.h"
#include "ImageStory.h"

#include <QObject>

#include <optional>

class Draft;

/// The composer's offer to reuse what a chosen image was made with: a picked or dropped image that carries
/// its story (written by a download) offers "使用这张图片的提示词和参数", which puts its prompt, size and
/// quality into the draft. The image stays a reference either way.
class StoryOffer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText CONSTANT)
    /// What taking the offer would put into the composer, in one line.
    Q_PROPERTY(QString detailText READ detailText NOTIFY changed)

public:
    explicit StoryOffer(Draft &draft, QObject *parent = nullptr);

    bool offered() const { return m_offer.has_value(); }
    QString actionText() const { return QStringLiteral("使用这张图片的提示词和参数"); }
    QString detailText() const;

    /// Offers the story of the first of `chosen` that carries one and is still among the references; an offer
    /// held stays when none does.
    void consider(const QList<ChatImageAttachment> &chosen);
    /// Puts the offered prompt, size and quality into the draft and ends the offer.
    Q_INVOKABLE void accept();
    Q_INVOKABLE void dismiss();

    /// The options a story asks for in the composer's words: the size sent when the composer offers it,
    /// else the size the picture has when it does, else "auto"; the quality when known, else "auto".
    static ImageGenerationOptions optionsOf(const ImageStory &story);

Q_SIGNALS:
    void changed();

private:
    struct Offer
    {
        ImageStory story;
        /// The reference that carries it: the offer ends when it leaves the references.
        QByteArray bytes;
    };
    void setOffer(std::optional<Offer> offer);
    bool isChosen(const QByteArray &bytes) const;

    Draft &m_draft;
    std::optional<Offer> m_offer;
};
