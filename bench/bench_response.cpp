// Reading a 30 MB "b64_json" answer off the UI thread; prints figures, asserts nothing.
#include "BackgroundTask.h"
#include "BenchSupport.h"
#include "ResponseReader.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QByteArray image(22 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 2654435761u >> 24);
    image.replace(0, 8, "\x89PNG\r\n\x1a\n"); // read as an image by its signature
    const QByteArray body = "{\"created\":1,\"data\":[{\"b64_json\":\"" + image.toBase64() + "\"}]}";
    std::printf("answer size: %.1f MB\n", body.size() / 1048576.0);

    const ImageGenerationOptions options("3840x2160", "high");
    measure("decode + parse 30 MB answer (background)", [&] {
        const ChatResponse response = awaitTask(runInBackground([body, options] {
            const Json decoded = ResponseReader::decodeJsonFromResponse(body);
            return ResponseReader::parseResponseContent(*ResponseReader::extractResponseContent(decoded),
                                                        false, options);
        }));
        if (response.images.front().imageBytes()->size() != image.size())
            qFatal("wrong bytes");
    });
    return 0;
}
