#pragma once

#include <QString>

/// Keys of the application state the workspace keeps in the store: read at start-up and after a restore,
/// written by the privacy feature.
namespace AppStateKeys {

/// "true" once the privacy notice was acknowledged.
inline const QString privacyAcknowledged = QStringLiteral("privacy_acknowledged_v1");
/// "false" when references are not kept with their messages; anything else means they are.
inline const QString retainReferenceImages = QStringLiteral("retain_reference_images_v1");
/// "false" when saved images carry no story; anything else means they do.
inline const QString embedImageStory = QStringLiteral("embed_image_story_v1");
/// How many generations run at once, "1" to "4"; anything else means one (GenerationQueue::parseConcurrency).
inline const QString generationConcurrency = QStringLiteral("generation_concurrency_v1");

} // namespace AppStateKeys
