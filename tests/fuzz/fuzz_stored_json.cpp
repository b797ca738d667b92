// The readers of the JSON the store keeps (local images, a request's images, options, usage) on any text:
// they never fail outward, and what they read is written back and read again unchanged.
#include "FuzzInput.h"
#include "ImageUsage.h"
#include "StoredJson.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text = inputBytes(data, size);
    const QList<ChatImageAttachment> images = StoredJson::decodeLocalImages(text);
    if (StoredJson::decodeLocalImages(StoredJson::encodeLocalImages(images)) != images)
        std::abort();
    if (const auto exact = StoredJson::decodeImagesExactly(text)) {
        if (StoredJson::decodeImagesExactly(StoredJson::encodeLocalImages(*exact)) != *exact)
            std::abort();
    }
    if (const auto image = StoredJson::decodeImageExactly(text)) {
        if (StoredJson::decodeImageExactly(StoredJson::encodeImage(*image)) != *image)
            std::abort();
    }
    const auto options = StoredJson::decodeGenerationOptions(text);
    if (options &&
        StoredJson::decodeGenerationOptions(StoredJson::encodeGenerationOptions(options)) != options)
        std::abort();
    ImageUsage::fromJson(text, QStringLiteral("gpt-image-1"));
    return 0;
}
