#include "BuildInfo.h"

namespace {
/// The version as text in the program file itself, so that the release tool can read which version a
/// package holds without running it (see tools/release).
[[gnu::used]] const char kVersionStamp[] = "velora-program-version:" VELORA_BUILD_VERSION "\n";
constexpr qsizetype kStampPrefix = sizeof("velora-program-version:") - 1;
} // namespace

namespace BuildInfo {

QString version()
{
    return QString::fromLatin1(kVersionStamp + kStampPrefix).chopped(1);
}

#ifdef VELORA_UPDATE_SOURCE_FROM_ENVIRONMENT
// Release-loop test builds only: the test serves the document on a port it learns at run time and signs it
// with a key made for that run.
QUrl updateMetadataUrl()
{
    return QUrl(qEnvironmentVariable("VELORA_TEST_UPDATE_METADATA_URL"));
}

QByteArray updatePublicKeyBase64()
{
    return qgetenv("VELORA_TEST_UPDATE_PUBLIC_KEY");
}
#else
QUrl updateMetadataUrl()
{
    return QUrl(QStringLiteral(VELORA_UPDATE_METADATA_URL));
}

QByteArray updatePublicKeyBase64()
{
    return QByteArrayLiteral(VELORA_UPDATE_PUBLIC_KEY);
}
#endif

} // namespace BuildInfo
