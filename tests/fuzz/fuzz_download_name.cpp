// Download names from any bytes, content type, suggested name and address (one line each): the name is never
// empty and always ends in one of the types' extensions.
#include "FuzzInput.h"
#include "ImageDownloadMetadata.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> fields = inputFields(data, size, 4);
    const std::optional<QString> url =
        fields[3].isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(fields[3]));
    const QString name =
        DownloadMetadata::resolveImageDownloadMetadata(fields[0], QString::fromUtf8(fields[1]),
                                                       QString::fromUtf8(fields[2]), url, 1700000000000)
            .fileName;
    bool typed = false;
    for (const ImageFileType &type :
         {ImageFileType::png, ImageFileType::jpeg, ImageFileType::gif, ImageFileType::bmp,
          ImageFileType::webp, ImageFileType::heic, ImageFileType::avif})
        typed |= name.endsWith(QLatin1String(type.extension));
    if (!typed || name.size() <= 4)
        std::abort();
    return 0;
}
