#pragma once

#include <QString>

/// The file through which an updater tells the application that it runs.
///
/// Whoever creates the flag first owns it: the updater creates it to say "I am running and will install";
/// the application creates it itself when it gave up waiting, so that an updater answering late finds it
/// taken and stands down instead of installing alongside the next updater.
namespace ReadyFlag {

/// Creates the flag with "ready" inside unless it exists already (or its folder is gone); true when this
/// call created it.
bool claim(const QString &path);

} // namespace ReadyFlag
