#pragma once

#include "ChatMessage.h"
#include "GenerationRequest.h"
#include "ImageLineage.h"
#include "ImageStory.h"
#include "Lifetime.h"

#include <qcoro/qcorotask.h>

#include <optional>

class Draft;
class LocalStorageService;
class SessionList;

/// Tells the story a saved image carries, from the open session's message that shows it and what the store
/// recorded about it: the request it answers and the images it was made from.
class ImageStorySource
{
public:
    ImageStorySource(LocalStorageService &storage, const SessionList &sessions, const Draft &draft);

    /// The story of the generated image `index` of `message`; nullopt while the privacy switch keeps images
    /// bare, and for a message never stored.
    QCoro::Task<std::optional<ImageStory>> storyOf(ChatMessage message, int index);

    /// The story from what is known: the size asked for is the request's (the answer's own size when no
    /// request was recorded), the real size and quality the answer's options; parents that were deleted
    /// are left out.
    static ImageStory compose(const ChatMessage &message, const QString &sessionTitle,
                              const std::optional<GenerationRequest> &request,
                              const QList<ImageLink> &parents);

private:
    LocalStorageService &m_storage;
    const SessionList &m_sessions;
    const Draft &m_draft;
    Lifetime m_lifetime; // last: destroyed first
};
