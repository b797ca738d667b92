// The answer reader on any body: it fails only with the app's own Failure, and the document it builds is the
// one the JSON library reads (its own reading of long strings included).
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
        if (const Json *content = ResponseReader::extractResponseContent(decoded))
            ResponseReader::parseAnswer(decoded, *content, false, options, QStringLiteral("gpt-image-1"));
        RelayAnswer::throwIfLegacyQueuedWorkerResponse(decoded);
        const Json &relayed = RelayAnswer::relayContent(decoded);
        RelayAnswer::throwIfLegacyQueuedWorkerContent(relayed);
        ResponseReader::parseAnswer(decoded, relayed, true, options, QString());
    } catch (const Failure &) {
    }
    return 0;
}
