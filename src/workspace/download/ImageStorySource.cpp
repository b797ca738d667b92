/*
 * Gathers what an image file can tell about its making. storyOf() checks the switch, then loads
 * the request and the parent images one after the other; compose() merges them with the message
 * without touching the store.
 */
#include "ImageStorySource.h"

#include "Draft.h"
#include "LocalStorageService.h"
#include "SessionList.h"

#include <qcoro/qcorofuture.h>

ImageStorySource::ImageStorySource(LocalStorageService &storage, const SessionList &sessions,
                                   const Draft &draft)
    : m_storage(storage), m_sessions(sessions), m_draft(draft)
{}

QCoro::Task<std::optional<ImageStory>> ImageStorySource::storyOf(ChatMessage message, int index)
{
    if (!m_draft.embedImageStory() || !message.id())
        co_return std::nullopt;
    // Copied before the first wait, since another session may be active by the time the store
    // answers.
    const QString title = m_sessions.activeSession() ? m_sessions.activeSession()->title : QString();
    const std::optional<GenerationRequest> request =
        co_await m_lifetime.guard(m_storage.loadRequestForAnswer(*message.id()));
    const QList<ImageLink> parents = co_await m_lifetime.guard(
        m_storage.loadImageParents(StoredImageRef::inMessage(*message.id(), index)));
    co_return compose(message, title, request, parents);
}

ImageStory ImageStorySource::compose(const ChatMessage &message, const QString &sessionTitle,
                                     const std::optional<GenerationRequest> &request,
                                     const QList<ImageLink> &parents)
{
    // With a request for "auto" answered at "1024x1024", the story asks for "auto" and has
    // "1024x1024". With no request, both say "1024x1024". A message without options falls back to
    // the defaults.
    const ImageGenerationOptions answered = message.generationOptions().value_or(ImageGenerationOptions());
    ImageStory story;
    story.prompt = message.prompt().value_or(request ? request->prompt : QString());
    story.model = message.usage() ? message.usage()->model : QString();
    story.requestedSize = request ? request->options.size() : answered.size();
    story.actualSize = answered.size();
    story.quality = answered.quality();
    story.createdAt = message.createdAt().toString();
    story.sessionTitle = sessionTitle;
    story.parents = ImageStory::parentsOf(parents);
    return story;
}
