// Reading a 30 MB "b64_json" answer off the UI thread, beside Python's json + base64 on the same bytes in the
// same run (rounds alternate which goes first); with the UI thread's longest stall against an idle loop.
// First, the peak resident memory while answers of 2 GiB from the local image service are refused, against
// the answer limit. Set VELORA_BENCH_LOAD to run under load. Prints figures, asserts nothing.
#include "BackgroundTask.h"
#include "BenchSupport.h"
#include "HttpClient.h"
#include "ImageServiceProcess.h"
#include "ResponseReader.h"

#include <QCoreApplication>
#include <QTemporaryFile>

namespace {

/// Python's own time for json.loads + base64.b64decode of the file's answer, in ms (its start-up and the
/// file read are not counted).
double pythonMs(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import base64, json, sys, time\n"
                                 "raw = open(sys.argv[1], 'rb').read()\n"
                                 "start = time.perf_counter()\n"
                                 "answer = json.loads(raw)\n"
                                 "image = base64.b64decode(answer['data'][0]['b64_json'])\n"
                                 "print((time.perf_counter() - start) * 1000)\n"),
                  path});
    if (!python.waitForFinished(120000) || python.exitCode() != 0)
        qFatal("python3 failed");
    return python.readAllStandardOutput().trimmed().toDouble();
}

/// A figure of /proc/self/status ("VmHWM", "VmRSS"), in MB.
double statusMb(QByteArrayView name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name) && line.mid(name.size()).startsWith(':'))
            return line.mid(name.size() + 1).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

/// Starts the peak resident memory afresh at the present resident memory (Linux 4.0 and later).
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

/// How far the peak resident memory grows while a 2 GiB answer is refused.
void measureOversizedAnswers()
{
    ImageServiceProcess service;
    HttpClient client;
    for (const bool announced : {true, false}) {
        service.setBehaviour(
            {{"mode", "b64"}, {"oversize", double(2LL << 30)}, {"oversizeWithoutLength", !announced}});
        QNetworkRequest request(QUrl(service.origin() + "/v1/images/generations"));
        request.setRawHeader("Authorization", "Bearer k");
        resetPeakResident();
        const double before = statusMb("VmRSS");
        QElapsedTimer clock;
        clock.start();
        QString outcome = QStringLiteral("read whole");
        try {
            awaitTask(client.post(request, R"({"prompt":"p"})"), 600000);
        } catch (const Failure &failure) {
            outcome = failure.message();
        }
        const double growth = statusMb("VmHWM") - before;
        std::printf("2 GiB answer, %s: peak resident +%.0f MB = %.2fx the %lld MB limit, %.1f s (%s) | %s\n",
                    announced ? "length announced" : "no length", growth,
                    growth / double(HttpClient::kMaxAnswerBytes >> 20), HttpClient::kMaxAnswerBytes >> 20,
                    clock.elapsed() / 1000.0, qPrintable(outcome), qPrintable(machineLoad()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    measureOversizedAnswers();
    QByteArray image(22 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 2654435761u >> 24);
    image.replace(0, 8, "\x89PNG\r\n\x1a\n"); // read as an image by its signature
    const QByteArray body = "{\"created\":1,\"data\":[{\"b64_json\":\"" + image.toBase64() + "\"}]}";
    QTemporaryFile file;
    if (!file.open())
        qFatal("cannot write the answer");
    file.write(body);
    file.flush();
    std::printf("answer size: %.1f MB\n", body.size() / 1048576.0);
    const auto load = requestedLoad();

    const ImageGenerationOptions options("3840x2160", "high");
    const auto readAnswer = [&] {
        const ChatResponse response = awaitTask(runInBackground([body, options] {
            const Json decoded = ResponseReader::decodeJsonFromResponse(body);
            return ResponseReader::parseResponseContent(*ResponseReader::extractResponseContent(decoded),
                                                        false, options);
        }));
        if (response.images.front().imageBytes()->size() != image.size())
            qFatal("wrong bytes");
    };
    measure("decode + parse 30 MB answer (background)", readAnswer);

    QList<double> ratios;
    for (int round = 0; round < 5; ++round) {
        const bool pythonFirst = round % 2 == 1;
        double python = pythonFirst ? pythonMs(file.fileName()) : 0;
        QElapsedTimer clock;
        clock.start();
        readAnswer();
        const double ours = clock.nsecsElapsed() / 1e6;
        if (!pythonFirst)
            python = pythonMs(file.fileName());
        std::printf(
            "round %d (%s first): Velora %6.1f ms | Python json + base64 %6.1f ms | ratio %.2f | %s\n",
            round + 1, pythonFirst ? "Python" : "Velora", ours, python, ours / python,
            qPrintable(machineLoad()));
        ratios << ours / python;
    }
    printSpread("reading the answer / Python json + base64", ratios);
    return 0;
}
