// The answer reader on any body, as a direct and as a relay answer are read: it fails only with the app's own
// Failure, and the document it builds is the one the JSON library reads (long strings included).
#include "AnswerDetails.h"
#include "FuzzInput.h"
#include "RelayAnswer.h"
#include "ResponseReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body = inputBytes(data, size);
    const Json plain = Json::parse(body.begin(), body.end(), nullptr, false);
    try {
        if (AnswerJson::parse(body) != plain)
            std::abort();
    } catch (const MalformedAnswer &) {
        if (!plain.is_discarded())
            std::abort();
    } catch (const Failure &) {
        // nested too deep
    }

    const ImageGenerationOptions options(QStringLiteral("auto"), QStringLiteral("high"));
    try {
        const Json decoded = ResponseReader::decodeSuccessfulResponse(200, QStringLiteral("OK"), body);
        ResponseReader::extractErrorMessage(500, QStringLiteral("Internal Server Error"), decoded);
        if (const Json *content = ResponseReader::extractResponseContent(decoded)) {
            // As a direct answer is read: to dall-e-3 in the official style (revised prompts, per-image
            // prices, sizes).
            const ImageRequestProfile profile(ImageApiEndpoints::ApiStyle::official,
                                              QStringLiteral("dall-e-3"));
            AnswerDetails::completed(
                ResponseReader::parseAnswer(decoded, *content, false, options, profile.model()), decoded,
                profile, options);
        }
        RelayAnswer::throwIfLegacyQueuedWorkerResponse(decoded);
        const Json &relayed = RelayAnswer::relayContent(decoded);
        RelayAnswer::throwIfLegacyQueuedWorkerContent(relayed);
        AnswerDetails::withPixelSize(ResponseReader::parseAnswer(decoded, relayed, true, options, QString()),
                                     decoded, options, options.size());
    } catch (const Failure &) {
    }
    return 0;
}
