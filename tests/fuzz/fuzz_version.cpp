// The version document reader on any body, as the update check reads it: only Failure may escape.
#include "Failure.h"
#include "FuzzInput.h"
#include "VersionInfo.h"
#include "VersionMetadata.h"

namespace {

/// A key of the right form: no document of the fuzzer is signed by it, but every step up to the check runs.
constexpr QByteArrayView kPublicKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";

const QByteArray kContentTypes[] = {"application/json", "application/json; charset=utf-8",
                                    "application/json; charset=utf-16", "text/plain; charset=latin1",
                                    "application/json; charset=no-such"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray &contentType = kContentTypes[data[0] % std::size(kContentTypes)];
    const QByteArray body = inputBytes(data + 1, size - 1);
    try {
        const QString text = VersionMetadata::decodeBody(body, contentType);
        const VersionMetadata::Json document = VersionMetadata::parse(text.toStdString());
        if (!document.is_object())
            return 0;
        VersionMetadata::canonicalJson(document);
        VersionMetadata::verifySignature(document, kPublicKey);
        VersionInfo::fromJson(document);
    } catch (const Failure &) {
    }
    return 0;
}
