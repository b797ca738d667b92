// velora-image-service: a local stand-in for the image API, for tests, benchmarks and demos.
#include "HttpServer.h"
#include "ImageService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local image API for Velora's tests and demos."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                      QStringLiteral("port"), QStringLiteral("0")});
    parser.process(app);

    // The service starts with port 0 because the real one is known only once listen() has
    // succeeded; setPort() then hands it over.
    ImageService service(0);
    // The handler keeps a reference to the service, so the service must be declared first: locals
    // are destroyed in reverse order.
    HttpServer server([&service](const HttpRequest &request) { return service.handle(request); });
    if (!server.listen(quint16(parser.value(QStringLiteral("port")).toUInt()))) {
        std::fprintf(stderr, "Could not listen on the requested port\n");
        return 1;
    }
    service.setPort(server.port());
    std::printf("Listening on http://127.0.0.1:%u\n", unsigned(server.port()));
    // Output to a pipe is buffered, so a program waiting for this line would not see it without
    // the flush.
    std::fflush(stdout);
    return app.exec();
}
