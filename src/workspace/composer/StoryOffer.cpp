/*
 * Keeps at most one offer, a story together with the bytes of the image it was read from.
 * consider() makes the offer, a change of the draft's attachments can end it, and accept() moves
 * it into the draft. Every change passes through setOffer(), which tells the view.
 */
#include "StoryOffer.h"

#include "Draft.h"
#include "ImageStoryFiles.h"

namespace {

bool isOffered(const QList<ImageGenerationOptions::Choice> &choices, const QString &value)
{
    return std::any_of(choices.begin(), choices.end(),
                       [&](const ImageGenerationOptions::Choice &choice) { return choice.value == value; });
}

} // namespace

StoryOffer::StoryOffer(Draft &draft, QObject *parent) : QObject(parent), m_draft(draft)
{
    // The image is recognised by its bytes, so the offer survives reordering, or removing one of
    // two identical references.
    connect(&m_draft, &Draft::attachmentsChanged, this, [this] {
        if (m_offer && !isChosen(m_offer->bytes))
            setOffer(std::nullopt);
    });
}

bool StoryOffer::isChosen(const QByteArray &bytes) const
{
    const QList<ChatImageAttachment> &chosen = m_draft.attachments();
    return std::any_of(chosen.begin(), chosen.end(),
                       [&](const ChatImageAttachment &attachment) { return attachment.bytes() == bytes; });
}

QString StoryOffer::detailText() const
{
    if (!m_offer)
        return QString();
    const ImageGenerationOptions options = optionsOf(m_offer->story);
    constexpr int kShownPromptChars = 40;
    // Line breaks and runs of spaces are folded first, so the prompt fits one line. 40 characters
    // are shown whole; 41 become the first 39 and an ellipsis.
    const QString prompt = m_offer->story.prompt.simplified();
    return QStringLiteral("%1 · %2 · %3")
        .arg(prompt.size() > kShownPromptChars ? prompt.left(kShownPromptChars - 1) + QStringLiteral("…")
                                               : prompt,
             ImageGenerationOptions::displaySizeLabel(options.size()),
             ImageGenerationOptions::displayQualityLabel(options.quality()));
}

void StoryOffer::consider(const QList<ChatImageAttachment> &chosen)
{
    for (const ChatImageAttachment &attachment : chosen) {
        std::optional<ImageStory> story = ImageStoryFiles::read(attachment.bytes());
        // A story whose image is not among the draft's attachments is passed over, and the search
        // goes on.
        if (story && isChosen(attachment.bytes())) {
            setOffer(Offer{std::move(*story), attachment.bytes()});
            return;
        }
    }
}

void StoryOffer::accept()
{
    if (!m_offer)
        return;
    // Copied first, because ending the offer destroys the story that m_offer holds.
    const ImageStory story = m_offer->story;
    setOffer(std::nullopt);
    m_draft.replaceText(story.prompt);
    // A picture's story tells its size and quality; how many to make stays the user's choice.
    m_draft.setOptions(optionsOf(story).copyWith(std::nullopt, std::nullopt, m_draft.options().count()));
}

void StoryOffer::dismiss()
{
    setOffer(std::nullopt);
}

void StoryOffer::setOffer(std::optional<Offer> offer)
{
    m_offer = std::move(offer);
    Q_EMIT changed();
}

ImageGenerationOptions StoryOffer::optionsOf(const ImageStory &story)
{
    const QList<ImageGenerationOptions::Choice> &sizes = ImageGenerationOptions::supportedSizes();
    // If "auto" and "1024x1024" were the sizes offered, a story asking for "1000x1000" with a
    // picture of "1024x1024" would give "1024x1024"; if neither matched, "auto".
    const QString size = isOffered(sizes, story.requestedSize) ? story.requestedSize
                         : isOffered(sizes, story.actualSize)  ? story.actualSize
                                                               : QStringLiteral("auto");
    return ImageGenerationOptions(size, story.quality).normalized();
}
