#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

/// What this build was made with: its version and its update source. A release build takes them from the
/// build settings; the release-loop test builds take the update source from the test's environment.
namespace BuildInfo {

/// The program's version, as `velora --version` prints it and the update check compares it.
QString version();
/// The signed version document's address; empty when this build checks for no updates.
QUrl updateMetadataUrl();
/// Base64 of the Ed25519 key that signs the version document.
QByteArray updatePublicKeyBase64();

} // namespace BuildInfo
