#pragma once

#include "HttpServer.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QSize>

#include <functional>

/// The image API as the client expects it, served locally: generation, edits, relay routes and the
/// image URLs it hands out. Tests switch its answers through POST /__control/behaviour and read what it
/// received from GET /__control/last-request, or every request since the behaviour was set, bodies byte for
/// byte, from GET /__control/requests. GET /__control/flight tells how many requests of the API routes are
/// open at once: now, and at most since the behaviour was set; each recorded request also says how many were
/// open when it arrived (itself included) and when it arrived, so tests can see overlap and waits.
class ImageService
{
public:
    using Json = nlohmann::ordered_json;

    explicit ImageService(quint16 port) : m_port(port) { m_clock.start(); }
    void setPort(quint16 port) { m_port = port; }
    HttpResponse handle(const HttpRequest &request);

private:
    /// How the next answers are shaped; reset by posting {} to the control route.
    struct Behaviour
    {
        QString mode = QStringLiteral("url");
        int status = 0;
        int delayMs = 0;
        QString message;
        qsizetype size = 0; // of "nested" (depth) and "huge-error" (bytes) answers
        // Transport faults, applied to the answers of the API routes, or of the image files when
        // `faultOnFiles` is set: "close", "cut" (after `cutAfter` bytes), "stall", "redirect".
        QString fault;
        bool faultOnFiles = false;
        qsizetype cutAfter = 0;
        QByteArray redirectTo; // origin that "redirect" sends the client to, with the same path
        int redirectStatus = 307;
        QByteArray setCookie;           // a Set-Cookie header on every answer
        int fileStatus = 0;             // image files answer this status with an empty body instead
        bool fileWithoutLength = false; // image files are sent without Content-Length
        // Answers larger than any memory, on the API routes or on the image files when `faultOnFiles` is
        // set: `oversize` filler bytes follow the body, announced or not (`oversizeWithoutLength`); with
        // `gzip` the body and `gzipPadding` filler bytes go gzip-compressed (a bomb when the padding is big).
        qint64 oversize = 0;
        bool oversizeWithoutLength = false;
        bool gzip = false;
        qint64 gzipPadding = 0;
        std::optional<Json> usage;  // "official" answers carry this usage instead of the computed one
        std::optional<Json> answer; // the API routes answer this body as it stands, with status 200
        // Parameters the API routes refuse as the official API refuses what it does not know.
        QStringList unknownParameters;
        // "official": requests are held to the official API's rules for their model (OfficialRules):
        // parameters, values and images; "response_format" is refused from every GPT image model.
        bool strict = false;
        // Streamed answers ("stream": true): the time between their events, whether the stream is cut off
        // after this many whole events (half of the next one sent, then the connection closed), and whether
        // "stream" is ignored as many relays do, with a plain JSON answer.
        int eventDelayMs = 150;
        int cutStreamAfter = -1;
        bool ignoreStream = false;
        // Rate limits: the next `rateLimitCount` requests of the API routes are answered `rateLimitStatus`
        // (429, 503, or any other error) with `Retry-After: retryAfter` (seconds or an HTTP date, sent as
        // given; no header when empty), then the API answers as usual.
        int rateLimitStatus = 0;
        int rateLimitCount = 1;
        QByteArray retryAfter;
    };

    void applyFault(const HttpRequest &request, HttpResponse &response) const;
    void applySize(HttpResponse &response) const;

    HttpResponse generation(const HttpRequest &request);
    HttpResponse edit(const HttpRequest &request);
    HttpResponse relayGenerate(const HttpRequest &request);
    HttpResponse relayEdit(const HttpRequest &request);
    HttpResponse control(const HttpRequest &request);
    HttpResponse servedImage(const HttpRequest &request, const QByteArray &path);

    /// The "n" pictures a request asks for (1 to 10), each from `render` with its own prompt.
    QList<QImage> variations(const QString &prompt,
                             const std::function<QImage(const QString &)> &render) const;
    /// The answer to an edit with a mask: exactly the mask's transparent pixels repainted.
    QImage maskedEdit(const QImage &source, const QImage &mask, const QString &prompt, QSize size) const;
    /// The behaviour's error or odd answer, if it asks for one instead of images.
    std::optional<HttpResponse> scriptedAnswer(const HttpRequest &request, bool relay);
    /// The rate-limit answer, while the behaviour asks for more of them.
    std::optional<HttpResponse> rateLimited();
    HttpResponse imageAnswer(const QList<QImage> &images, bool relay);
    /// The official event stream of a generation or edit that asked for one: its partial images (coarser
    /// versions of `image`), then the completed event with the image and its usage.
    HttpResponse streamedAnswer(const QImage &image);
    /// The official API's answer shape around `data`: what was made (size, quality, format) and its usage.
    Json officialAnswer(Json data) const;
    /// A field of the request just recorded: a member of its JSON body or a text field of its form.
    QString requestField(const char *name) const;
    std::optional<HttpResponse> checkAuthorization(const HttpRequest &request) const;
    std::optional<HttpResponse> refuseUnknownParameter(const QStringList &sent) const;
    QString keep(const QByteArray &png);
    void record(const HttpRequest &request, Json details);

    quint16 m_port;
    Behaviour m_behaviour;
    Json m_lastRequest = Json::object();
    Json m_requests = Json::array(); // since the behaviour was last set, with their bodies
    int m_requestCount = 0;
    int m_inFlight = 0;    // requests of the API routes whose exchange is not over
    int m_maxInFlight = 0; // since the behaviour was set
    QElapsedTimer m_clock; // since the service started: when each request arrived
    int m_fileRequestCount = 0;
    bool m_lastFileHadAuthorization = false;
    QHash<QString, QByteArray> m_files;
    int m_nextFile = 0;
};
