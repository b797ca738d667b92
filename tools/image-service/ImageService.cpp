/*
 * Answers image generation and editing requests with locally painted pictures, or with whatever
 * failure was scripted through the control routes. handle() picks a route and then lays delay,
 * fault, size and cookie settings over its answer. The image routes call record() first, then
 * check the request, ask scriptedAnswer() for a canned reply and only then paint and pass the
 * pictures to imageAnswer(). Later steps read the request back through requestField() from
 * m_lastRequest, so record() has to run before them. The state is changed without locks, so
 * requests must be handled one at a time.
 */
#include "ImageService.h"

#include "ImageRenderer.h"
#include "MultipartParser.h"
#include "OfficialRules.h"

#include <algorithm>
#include <cstdio>

#include <zlib.h>

namespace {

using Json = ImageService::Json;

const QStringList kModels{"gpt-image-1", "gpt-image-1-mini", "gpt-image-2"};
const QStringList kSizes{"auto",      "1024x1024", "1536x1024", "1024x1536",
                         "2048x2048", "2048x1152", "3840x2160", "2160x3840"};
const QStringList kQualities{"auto", "low", "medium", "high"};

// Replaces invalid UTF-8 instead of throwing: record() puts raw header bytes into the JSON, and
// the control routes must still be able to print them. Indent -1 keeps the result on one line.
QByteArray dump(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

HttpResponse jsonResponse(int status, const QByteArray &reason, const Json &body)
{
    return HttpResponse{status, reason, "application/json", dump(body)};
}

HttpResponse apiError(int status, const QByteArray &reason, const QString &message,
                      const char *param = nullptr, const char *code = nullptr)
{
    Json error;
    error["message"] = message.toStdString();
    error["type"] = status == 401 ? "authentication_error" : "invalid_request_error";
    // Both members are present in every error, as null when not given.
    error["param"] = param ? Json(param) : Json(nullptr);
    error["code"] = code ? Json(code) : Json(nullptr);
    return jsonResponse(status, reason, Json{{"error", error}});
}

/// `body` followed by `padding` spaces, gzip-compressed a block at a time (a bomb of any size stays small
/// here).
QByteArray gzipped(const QByteArray &body, qint64 padding)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY); // 16: gzip wrapper
    QByteArray compressed;
    char out[1 << 16];
    // Runs deflate() until it leaves room in `out`, since a completely filled buffer may mean more
    // output is waiting.
    const auto feed = [&](const QByteArray &input, int flush) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            compressed.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    };
    feed(body, Z_NO_FLUSH);
    const QByteArray block(1 << 20, ' ');
    // A padding of 2.5 MiB feeds two whole blocks and one of 512 KiB; a padding of 0 feeds none.
    for (qint64 left = padding; left > 0; left -= block.size())
        feed(left >= block.size() ? block : block.left(left), Z_NO_FLUSH);
    // Finishing with empty input flushes what deflate() still holds and writes the gzip trailer;
    // without it the stream would be truncated.
    feed(QByteArray(), Z_FINISH);
    deflateEnd(&stream);
    return compressed;
}

// Gives a null string when the member is missing or isn't a string, so callers treat a wrong type
// like an absent value unless they test contains() themselves.
QString text(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A size without exactly one `x`, such as "auto", gives the fallback; "1536x1024" gives 1536 by
// 1024.
QSize outputSize(const QString &size, QSize fallback = QSize(1024, 1024))
{
    const QStringList sides = size.split(u'x');
    if (sides.size() != 2)
        return fallback;
    return QSize(sides[0].toInt(), sides[1].toInt());
}

/// Checks model, size and quality as the real API does; nullopt when they are acceptable.
std::optional<HttpResponse> validateOptions(const QString &model, const QString &size, const QString &quality)
{
    // A null model means none was sent and passes, which is also how relayGenerate() leaves the
    // model out of the check.
    if (!model.isNull() && !kModels.contains(model))
        return apiError(400, "Bad Request", QStringLiteral("Invalid value for 'model': '%1'.").arg(model),
                        "model");
    // Size and quality have no such exemption: an empty value is refused, so a caller that allows
    // leaving them out must put in "auto" first.
    if (!kSizes.contains(size))
        return apiError(400, "Bad Request", QStringLiteral("Invalid value for 'size': '%1'.").arg(size),
                        "size");
    if (!kQualities.contains(quality))
        return apiError(400, "Bad Request", QStringLiteral("Invalid value for 'quality': '%1'.").arg(quality),
                        "quality");
    return std::nullopt;
}

/// The official error answer to a request that breaks the official rules.
std::optional<HttpResponse> refusedByRules(const std::optional<OfficialRules::Refusal> &refusal)
{
    if (!refusal)
        return std::nullopt;
    // Held in locals because apiError() takes plain pointers, which must stay valid until it has
    // built the JSON.
    const QByteArray param = refusal->param.toUtf8();
    const QByteArray code = refusal->code.toUtf8();
    return apiError(400, "Bad Request", refusal->message, param.constData(), code.constData());
}

// Missing, mistyped and undecodable data all end as a null image, so callers need only isNull().
QImage decodeImageObject(const Json &object)
{
    return QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(
        object.is_object() && object.contains("bytesBase64") && object["bytesBase64"].is_string()
            ? object["bytesBase64"].get<std::string>()
            : std::string())));
}

} // namespace

HttpResponse ImageService::handle(const HttpRequest &request)
{
    // Only the routing ignores the query; request.path keeps it for record(), the redirect target
    // and the exact matches in control().
    const QByteArray path =
        request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?'));
    HttpResponse response;
    // Counted before the route runs, so the number record() stores includes the request itself: a
    // lone request records 1.
    if (!path.startsWith("/__control/") && !path.startsWith("/files/"))
        m_maxInFlight = std::max(m_maxInFlight, ++m_inFlight);
    if (path.startsWith("/__control/"))
        response = control(request);
    else if (request.method == "GET" && path.startsWith("/files/"))
        response = servedImage(request, path);
    else if (request.method == "POST" && path == "/v1/images/generations")
        response = generation(request);
    else if (request.method == "POST" && path == "/v1/images/edits")
        response = edit(request);
    else if (request.method == "POST" && path == "/v1/chat/generate")
        response = relayGenerate(request);
    else if (request.method == "POST" && path == "/v1/chat/edit-image")
        response = relayEdit(request);
    else
        response =
            apiError(404, "Not Found", QStringLiteral("Unknown route %1").arg(QString::fromLatin1(path)));
    if (!path.startsWith("/__control/")) {
        const bool file = path.startsWith("/files/");
        if (!file) {
            response.delayMs = m_behaviour.delayMs;
            // Counted from the request's arrival (route() recorded it) until its connection is gone.
            response.onClosed = [this] { --m_inFlight; };
        }
        // Fault and size settings reach either the API answers or the files, never both:
        // `faultOnFiles` false spares the files, true spares the API answers.
        if (file == m_behaviour.faultOnFiles) {
            // applyFault() may replace the whole response, so applySize() has to come second or
            // its filler and compression would be lost.
            applyFault(request, response);
            applySize(response);
        }
        if (!m_behaviour.setCookie.isEmpty())
            response.headers.append({"Set-Cookie", m_behaviour.setCookie});
    }
    // One line per request; never a header (the Authorization header stays out of every log).
    std::printf("%s %s %d\n", request.method.constData(), path.constData(), response.status);
    std::fflush(stdout);
    return response;
}

void ImageService::applyFault(const HttpRequest &request, HttpResponse &response) const
{
    const QString &fault = m_behaviour.fault;
    if (fault == QLatin1String("close")) {
        response.fault = HttpResponse::Fault::closeWithoutAnswer;
    } else if (fault == QLatin1String("cut")) {
        response.fault = HttpResponse::Fault::cutBody;
        // Counts bytes of the body as finally sent: HttpServer cuts after applySize() has
        // compressed it.
        response.cutAfter = m_behaviour.cutAfter;
    } else if (fault == QLatin1String("stall")) {
        response.fault = HttpResponse::Fault::stallAfterHeaders;
    } else if (fault == QLatin1String("redirect")) {
        response = HttpResponse{m_behaviour.redirectStatus, "Redirect", "text/plain", "moved"};
        // Prefixes the original path and query, so the redirected request asks for the same route
        // at the new place.
        response.headers.append({"Location", m_behaviour.redirectTo + request.path});
    }
}

void ImageService::applySize(HttpResponse &response) const
{
    response.fillerBytes = m_behaviour.oversize;
    // Touched only for an oversized answer, because servedImage() may have set it already from
    // `fileWithoutLength`.
    if (m_behaviour.oversize > 0)
        response.withoutLength = m_behaviour.oversizeWithoutLength;
    if (m_behaviour.gzip) {
        // The filler isn't compressed: it follows the gzip data as plain bytes, whereas
        // `gzipPadding` is spaces inside it that the client meets on unpacking.
        response.body = gzipped(response.body, m_behaviour.gzipPadding);
        response.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
    }
}

std::optional<HttpResponse> ImageService::checkAuthorization(const HttpRequest &request) const
{
    const QByteArray value = request.headers.value("authorization");
    // The scheme is compared with its exact case, 7 being the length of "Bearer "; whatever
    // non-blank text follows is accepted.
    if (!value.startsWith("Bearer ") || value.mid(7).trimmed().isEmpty())
        return apiError(401, "Unauthorized", QStringLiteral("You didn't provide an API key."));
    return std::nullopt;
}

std::optional<HttpResponse> ImageService::refuseUnknownParameter(const QStringList &sent) const
{
    for (const QString &name : sent) {
        if (m_behaviour.unknownParameters.contains(name)) {
            const QByteArray param = name.toUtf8();
            return apiError(400, "Bad Request", QStringLiteral("Unknown parameter: '%1'.").arg(name),
                            param.constData(), "unknown_parameter");
        }
    }
    return std::nullopt;
}

void ImageService::record(const HttpRequest &request, Json details)
{
    ++m_requestCount;
    Json headers = Json::object();
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        // The header's value is left out and only its presence noted in `hasAuthorization`, so the
        // control routes don't show the key from here.
        if (it.key() != "authorization")
            headers[it.key().toStdString()] = it.value().toStdString();
    }
    m_lastRequest = Json::object();
    m_lastRequest["method"] = request.method.toStdString();
    m_lastRequest["path"] = request.path.toStdString();
    m_lastRequest["hasAuthorization"] = request.headers.contains("authorization");
    m_lastRequest["headers"] = headers;
    m_lastRequest["inFlight"] = m_inFlight;
    m_lastRequest["receivedAtMs"] = m_clock.elapsed();
    // Merged into the top level, so `json` or `parts` sits beside `method`; requestField() and
    // officialAnswer() look for them there.
    for (auto &[key, value] : details.items())
        m_lastRequest[key] = value;
    // The raw body goes only into the list, so the last-request answer stays short. The list is
    // capped at 50 entries: the 51st pushes out the oldest.
    Json logged = m_lastRequest;
    logged["bodyBase64"] = request.body.toBase64().toStdString();
    m_requests.push_back(std::move(logged));
    if (m_requests.size() > 50) // keep memory bounded when nobody resets the behaviour
        m_requests.erase(m_requests.begin());
}

HttpResponse ImageService::generation(const HttpRequest &request)
{
    // With exceptions switched off a syntax error gives a discarded value, which record() receives
    // as null.
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    // Recorded before any check, so a refused request also shows up on the control routes.
    record(request, Json{{"json", body.is_discarded() ? Json(nullptr) : body}});
    if (auto denied = checkAuthorization(request))
        return *denied;
    if (body.is_discarded() || !body.is_object())
        return apiError(400, "Bad Request",
                        QStringLiteral("We could not parse the JSON body of your request."));
    QStringList sent;
    for (const auto &[key, value] : body.items())
        sent.append(QString::fromStdString(key));
    // Strict rules come before the scripted unknown parameters and take the place of
    // validateOptions() further down.
    if (m_behaviour.strict) {
        if (auto refused = refusedByRules(OfficialRules::checkGeneration(body)))
            return *refused;
    }
    if (auto refused = refuseUnknownParameter(sent))
        return *refused;
    const QString prompt = text(body, "prompt");
    if (prompt.trimmed().isEmpty())
        return apiError(400, "Bad Request", QStringLiteral("Missing required parameter: 'prompt'."),
                        "prompt");
    // Only an absent member becomes "auto". One of the wrong type gives a null string here, which
    // validateOptions() refuses.
    const QString size = body.contains("size") ? text(body, "size") : QStringLiteral("auto");
    const QString quality = body.contains("quality") ? text(body, "quality") : QStringLiteral("auto");
    if (!m_behaviour.strict) {
        if (auto invalid = validateOptions(text(body, "model"), size, quality))
            return *invalid;
    }
    // Placed after the checks, so an invalid request gets its own error and doesn't use up a
    // scripted rate limit.
    if (auto scripted = scriptedAnswer(request, false))
        return *scripted;
    return imageAnswer(
        variations(prompt,
                   [&](const QString &variant) { return ImageRenderer::render(variant, outputSize(size)); }),
        false);
}

HttpResponse ImageService::edit(const HttpRequest &request)
{
    const QList<FormPart> parts = parseMultipart(request.headers.value("content-type"), request.body);
    // Describes the parts without their file contents: names, types, sizes and the text of plain
    // fields, which requestField() later reads from `value`.
    Json described = Json::array();
    QHash<QByteArray, QString> fields;
    QStringList sent;
    QList<QImage> images;
    QImage mask;
    for (const FormPart &part : parts) {
        Json entry;
        entry["name"] = part.name.toStdString();
        if (part.hasFileName)
            entry["filename"] = QString::fromUtf8(part.fileName).toStdString();
        entry["contentType"] = part.headers.value("content-type").toStdString();
        entry["transferEncoding"] = part.headers.value("content-transfer-encoding").toStdString();
        entry["size"] = part.data.size();
        sent.append(QString::fromUtf8(part.name));
        if (part.hasFileName) {
            // Any file part not named "mask" counts as an input image, in the order sent; a second
            // mask replaces the first. emplaceBack() adds an empty image that is filled through
            // the reference, which holds because nothing is appended before the loop moves on.
            QImage &image = part.name == "mask" ? mask : images.emplaceBack();
            image = QImage::fromData(part.data);
            entry["pixels"] = QStringLiteral("%1x%2").arg(image.width()).arg(image.height()).toStdString();
        } else {
            fields.insert(part.name, QString::fromUtf8(part.data));
            entry["value"] = QString::fromUtf8(part.data).toStdString();
        }
        described.push_back(entry);
    }
    record(request, Json{{"parts", described}});
    if (auto denied = checkAuthorization(request))
        return *denied;
    if (parts.isEmpty())
        return apiError(400, "Bad Request", QStringLiteral("Invalid multipart/form-data body."));
    if (m_behaviour.strict) {
        if (auto refused = refusedByRules(OfficialRules::checkEdit(parts)))
            return *refused;
    }
    if (auto refused = refuseUnknownParameter(sent))
        return *refused;
    if (images.isEmpty())
        return apiError(400, "Bad Request", QStringLiteral("Missing required parameter: 'image'."), "image");
    const QString prompt = fields.value("prompt");
    if (prompt.trimmed().isEmpty())
        return apiError(400, "Bad Request", QStringLiteral("Missing required parameter: 'prompt'."),
                        "prompt");
    const QString size = fields.value("size", QStringLiteral("auto"));
    if (!m_behaviour.strict) {
        if (auto invalid = validateOptions(fields.value("model", QStringLiteral("gpt-image-2")), size,
                                           fields.value("quality", QStringLiteral("auto"))))
            return *invalid;
    }
    // Only the first image must be decodable, since it sets the output size for "auto" and is the
    // one a mask applies to.
    if (images.front().isNull())
        return apiError(400, "Bad Request", QStringLiteral("Invalid image file."), "image");
    if (auto scripted = scriptedAnswer(request, false))
        return *scripted;
    // For "auto" the result keeps the first picture's size: an upload of 800 by 600 comes back as
    // 800 by 600.
    const QSize target = outputSize(size, images.front().size());
    // With a mask only the first image is used; without one every image becomes a tile in a new
    // picture.
    if (!mask.isNull())
        return imageAnswer(variations(prompt,
                                      [&](const QString &variant) {
                                          return maskedEdit(images.front(), mask, variant, target);
                                      }),
                           false);
    return imageAnswer(variations(prompt,
                                  [&](const QString &variant) {
                                      return ImageRenderer::renderWithReferences(variant, images, target);
                                  }),
                       false);
}

// Relay routes check neither authorization nor strict rules nor unknown parameters, and give one
// picture whatever `n` says.
HttpResponse ImageService::relayGenerate(const HttpRequest &request)
{
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    record(request, Json{{"json", body.is_discarded() ? Json(nullptr) : body}});
    if (body.is_discarded() || !body.is_object() || text(body, "composedPrompt").isEmpty())
        return apiError(400, "Bad Request", QStringLiteral("Missing required parameter: 'composedPrompt'."));
    // No default is filled in, so a request without size or quality is refused.
    const QString size = text(body, "size");
    if (auto invalid = validateOptions(QString(), size, text(body, "quality")))
        return *invalid;
    if (auto scripted = scriptedAnswer(request, true))
        return *scripted;
    QList<QImage> references;
    // A reference that can't be decoded stays in the list as a null image and leaves its tile
    // empty.
    for (const Json &reference : body.value("referenceImages", Json::array()))
        references.append(decodeImageObject(reference));
    return imageAnswer(
        {ImageRenderer::renderWithReferences(text(body, "composedPrompt"), references, outputSize(size))},
        true);
}

HttpResponse ImageService::relayEdit(const HttpRequest &request)
{
    const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
    record(request, Json{{"json", body.is_discarded() ? Json(nullptr) : body}});
    // Looking up a member with value() throws on anything but an object, so this test must precede
    // the lookups below.
    if (body.is_discarded() || !body.is_object())
        return apiError(400, "Bad Request",
                        QStringLiteral("We could not parse the JSON body of your request."));
    const QImage source = decodeImageObject(body.value("sourceImage", Json()));
    const QImage mask = decodeImageObject(body.value("maskImage", Json()));
    if (source.isNull() || mask.isNull())
        return apiError(400, "Bad Request", QStringLiteral("sourceImage and maskImage must be images."));
    if (auto scripted = scriptedAnswer(request, true))
        return *scripted;
    const QString prompt = text(body, "composedPrompt");
    return imageAnswer({maskedEdit(source, mask, prompt, outputSize(text(body, "size"), source.size()))},
                       true);
}

QList<QImage> ImageService::variations(const QString &prompt,
                                       const std::function<QImage(const QString &)> &render) const
{
    // The first picture is the one a single request gets; each further one is drawn from a varied prompt.
    const int count = std::clamp(requestField("n").toInt(), 1, 10);
    // A missing or unreadable `n` reads as 0 and is raised to 1. With `n` 3 the prompt is drawn as
    // sent, then with a line "#2" added, then with a line "#3", giving different yet repeatable
    // pictures.
    QList<QImage> images{render(prompt)};
    for (int i = 1; i < count; ++i)
        images.append(render(prompt + QStringLiteral("\n#%1").arg(i + 1)));
    return images;
}

QImage ImageService::maskedEdit(const QImage &source, const QImage &mask, const QString &prompt,
                                QSize size) const
{
    // Many relays ignore the mask; "repaint-all" answers like them, with a new picture everywhere.
    if (m_behaviour.mode == QLatin1String("repaint-all"))
        return ImageRenderer::render(prompt, size);
    return ImageRenderer::repaint(source, mask, prompt, size);
}

std::optional<HttpResponse> ImageService::rateLimited()
{
    if (m_behaviour.rateLimitStatus == 0 || m_behaviour.rateLimitCount <= 0)
        return std::nullopt;
    // Uses up one refusal: with status 429 and count 2, two requests are turned away and the third
    // goes on to the other scripted answers.
    --m_behaviour.rateLimitCount;
    const int status = m_behaviour.rateLimitStatus;
    HttpResponse response =
        status == 429   ? apiError(429, "Too Many Requests",
                                   QStringLiteral("Rate limit reached for requests. Please try again later."),
                                   nullptr, "rate_limit_exceeded")
        : status == 503 ? apiError(503, "Service Unavailable",
                                   QStringLiteral("The server is overloaded. Please try again later."))
                        : apiError(status, "Internal Server Error",
                                   QStringLiteral("The server had an error while processing your request."));
    if (!m_behaviour.retryAfter.isEmpty())
        response.headers.append({QByteArray("Retry-After"), m_behaviour.retryAfter});
    return response;
}

std::optional<HttpResponse> ImageService::scriptedAnswer(const HttpRequest &request, bool relay)
{
    // Rate limiting comes first, then a fixed `answer`, then the mode, so a client can be made to
    // retry and afterwards receive the scripted reply.
    if (auto limited = rateLimited())
        return limited;
    const QString &mode = m_behaviour.mode;
    // Status 0 stands for not set and becomes 500 for the failure modes.
    const int status = m_behaviour.status ? m_behaviour.status : 500;
    if (m_behaviour.answer)
        return jsonResponse(200, "OK", *m_behaviour.answer);
    if (mode == QLatin1String("error-json")) {
        const QString message =
            m_behaviour.message.isEmpty() ? QStringLiteral("Scripted failure") : m_behaviour.message;
        return apiError(status, status == 401 ? "Unauthorized" : "Internal Server Error", message);
    }
    if (mode == QLatin1String("echo-key")) // a careless server repeating the request's credentials
        return apiError(
            status, "Unauthorized",
            QStringLiteral("bad key %1").arg(QString::fromUtf8(request.headers.value("authorization"))));
    if (mode == QLatin1String("nested")) { // `depth` arrays inside each other
        // Depth 3 gives [[[]]], which is valid JSON but strains a recursive parser when deep.
        const qsizetype depth = m_behaviour.size;
        return HttpResponse{status, "Internal Server Error", "application/json",
                            QByteArray(depth, '[') + QByteArray(depth, ']')};
    }
    if (mode == QLatin1String("huge-error")) // an error message of `size` bytes
        return apiError(status, "Internal Server Error", QString(m_behaviour.size, u'x'));
    if (mode == QLatin1String("error-html"))
        return HttpResponse{
            status, "Bad Gateway", "text/html",
            "<html><head><title>502 Bad Gateway</title></head><body>bad gateway</body></html>"};
    if (mode == QLatin1String("empty"))
        return HttpResponse{200, "OK", "application/json", {}};
    // Looks successful, but the single entry has neither a link nor image data.
    if (mode == QLatin1String("nothing"))
        return jsonResponse(200, "OK", Json{{"data", Json::array({Json::object()})}});
    if (mode == QLatin1String("text-only"))
        return jsonResponse(
            200, "OK",
            Json{{"choices", Json::array({Json{{"message", Json{{"content", "只有文字，没有图片。"}}}}})}});
    // Other routes ignore this mode and go on to paint a picture.
    if (relay && mode == QLatin1String("legacy-queued"))
        return jsonResponse(200, "OK", Json{{"taskId", "task-1"}, {"status", "queued"}});
    return std::nullopt;
}

HttpResponse ImageService::imageAnswer(const QList<QImage> &images, bool relay)
{
    // Streams a single picture only. requestField() turns the JSON boolean and the form text into
    // the same "true"; with two or more pictures the answer is ordinary JSON.
    if (!relay && !m_behaviour.ignoreStream && requestField("stream") == QLatin1String("true") &&
        images.size() == 1)
        return streamedAnswer(images.front());
    const QString &mode = m_behaviour.mode;
    // DALL·E answers carry only their images, as URLs unless Base64 was asked for, and dall-e-3 the prompt
    // it drew instead of the one sent.
    const QString model = requestField("model");
    const bool dallE = mode == QLatin1String("official") && model.startsWith(QLatin1String("dall-e"));
    // Apart from DALL·E, modes other than these two answer with links, which the chat modes below
    // need for their content.
    const bool base64 = dallE ? requestField("response_format") == QLatin1String("b64_json")
                              : mode == QLatin1String("b64") || mode == QLatin1String("official");
    Json data = Json::array();
    QStringList urls;
    for (const QImage &image : images) {
        const QByteArray png = ImageRenderer::encodePng(image);
        if (dallE && model == QLatin1String("dall-e-3")) {
            // Only the first line is used: "a cat" followed by "on a roof" on the next line
            // becomes "A detailed picture of a cat".
            const QString prompt = requestField("prompt").section(u'\n', 0, 0);
            data.push_back(Json{{"revised_prompt", ("A detailed picture of " + prompt).toStdString()}});
        } else {
            data.push_back(Json::object());
        }
        if (base64) {
            data.back()["b64_json"] = png.toBase64().toStdString();
        } else {
            urls.append(keep(png));
            data.back()["url"] = urls.last().toStdString();
        }
    }
    if (dallE)
        return jsonResponse(200, "OK", Json{{"created", 1700000000}, {"data", data}});
    if (mode == QLatin1String("chat-markdown")) {
        QString content = QStringLiteral("已为你生成图片：");
        for (const QString &url : urls)
            content += QStringLiteral("\n\n![image](%1)").arg(url);
        // The relay puts the text at the top level, the other routes inside choices and message.
        if (relay)
            return jsonResponse(200, "OK", Json{{"content", content.toStdString()}});
        return jsonResponse(
            200, "OK",
            Json{{"choices", Json::array({Json{{"message", Json{{"content", content.toStdString()}}}}})}});
    }
    if (mode == QLatin1String("chat-parts")) {
        Json parts = Json::array({Json{{"type", "text"}, {"text", "这是生成结果。"}}});
        for (const QString &url : urls)
            parts.push_back(Json{{"type", "image_url"}, {"image_url", Json{{"url", url.toStdString()}}}});
        return jsonResponse(200, "OK",
                            Json{{"choices", Json::array({Json{{"message", Json{{"content", parts}}}}})}});
    }
    if (relay && mode == QLatin1String("legacy-completed"))
        return jsonResponse(200, "OK",
                            Json{{"taskId", "task-1"}, {"taskStatus", "completed"}, {"data", data}});
    if (mode == QLatin1String("official"))
        return jsonResponse(200, "OK", officialAnswer(std::move(data)));
    return jsonResponse(200, "OK", Json{{"created", 1700000000}, {"data", data}});
}

HttpResponse ImageService::streamedAnswer(const QImage &image)
{
    const std::string kind = m_lastRequest.value("path", "").find("/edits") != std::string::npos
                                 ? "image_edit"
                                 : "image_generation";
    // Built once so that every event carries the same creation time, size and quality, and the
    // last one its usage.
    const Json answer = officialAnswer(
        Json::array({Json{{"b64_json", ImageRenderer::encodePng(image).toBase64().toStdString()}}}));
    // Each event is a name line, one data line and a blank line that ends it. Line breaks inside
    // the JSON are escaped by dump(), so they can't split the data line.
    const auto event = [&](const std::string &type, Json data) {
        data["type"] = type;
        data["created_at"] = answer["created"];
        for (const char *member : {"size", "quality", "background", "output_format"})
            data[member] = answer[member];
        return "event: " + QByteArray::fromStdString(type) + "\ndata: " + dump(data) + "\n\n";
    };
    HttpResponse response{200, "OK", "text/event-stream", {}};
    response.eventDelayMs = m_behaviour.eventDelayMs;
    // A missing value reads as 0 and gives the final event alone.
    const int partials = std::clamp(requestField("partial_images").toInt(), 0, 3);
    for (int index = 0; index < partials; ++index) {
        // Each partial image twice as sharp as the one before it.
        const int scale = 16 >> index;
        // At 1024 pixels the three steps shrink to 64, 128 and 256 before enlarging again.
        const QImage coarse = image.scaled(image.size() / scale).scaled(image.size());
        response.events.append(
            event(kind + ".partial_image",
                  Json{{"b64_json", ImageRenderer::encodePng(coarse).toBase64().toStdString()},
                       {"partial_image_index", index}}));
    }
    response.events.append(event(
        kind + ".completed", Json{{"b64_json", answer["data"][0]["b64_json"]}, {"usage", answer["usage"]}}));
    const int cut = m_behaviour.cutStreamAfter;
    // With two partial images there are three events: a cut of 1 sends the first whole, half of
    // the second, and nothing of the third. A negative number, or one beyond the last event, cuts
    // nothing.
    if (cut >= 0 && cut < response.events.size()) {
        const QByteArray half = response.events[cut].left(response.events[cut].size() / 2);
        response.events.resize(cut);
        response.events.append(half);
    }
    return response;
}

QString ImageService::requestField(const char *name) const
{
    if (m_lastRequest.contains("json") && m_lastRequest["json"].is_object()) {
        const Json &body = m_lastRequest["json"];
        const auto it = body.find(name);
        // Numbers and booleans come back as their JSON text, true as "true" and 2 as "2", so
        // callers compare and convert them like form fields.
        if (it != body.end() && !it->is_string()) // "stream", "partial_images"
            return QString::fromStdString(it->dump());
        return text(body, name);
    }
    // Form requests land here; the first part of that name with a text value wins, and file parts
    // have none.
    for (const Json &part : m_lastRequest.value("parts", Json::array())) {
        if (part.value("name", "") == name && part.contains("value"))
            return text(part, "value");
    }
    return QString();
}

Json ImageService::officialAnswer(Json data) const
{
    int references = 0;
    // Each uploaded file except the mask counts as one input picture; for JSON requests the
    // references and the source image do.
    for (const Json &part : m_lastRequest.value("parts", Json::array()))
        references += part.contains("filename") && part.value("name", "") != "mask" ? 1 : 0;
    if (m_lastRequest.contains("json") && m_lastRequest["json"].is_object()) {
        const Json &body = m_lastRequest["json"];
        references +=
            int(body.value("referenceImages", Json::array()).size()) + (body.contains("sourceImage") ? 1 : 0);
    }

    // What the server settles "auto" on, and the image tokens it bills: the published counts at 1024 pixels
    // a side, scaled by area for larger pictures.
    QString size = requestField("size");
    if (!kSizes.contains(size) || size == QLatin1String("auto"))
        size = QStringLiteral("1024x1024");
    QString quality = requestField("quality");
    if (!kQualities.contains(quality) || quality == QLatin1String("auto"))
        quality = QStringLiteral("medium");
    const QSize pixels = outputSize(size);
    const qint64 perSquare = quality == QLatin1String("low")    ? 272
                             : quality == QLatin1String("high") ? 4160
                                                                : 1056;
    // A medium 1536x1024 picture gives 1056 times 1.5, so 1584 tokens; two of them give 3168. The
    // fraction is dropped before multiplying by the number of pictures, and `data` must still be
    // whole here because it is moved away below.
    const qint64 outputTokens =
        qint64(perSquare * pixels.width() * qint64(pixels.height()) / (1024.0 * 1024.0)) *
        qint64(data.size());
    QString prompt = requestField("composedPrompt"); // what the relay passes on to the API
    if (prompt.isEmpty())
        prompt = requestField("prompt");
    // Estimates one token per four bytes of UTF-8, rounded up: 10 bytes give 3.
    const qint64 textTokens = (prompt.toUtf8().size() + 3) / 4;
    const qint64 imageTokens = 323 * qint64(references);

    // Members in the order the official API writes them.
    Json usage = m_behaviour.usage.value_or(
        Json{{"total_tokens", textTokens + imageTokens + outputTokens},
             {"input_tokens", textTokens + imageTokens},
             {"output_tokens", outputTokens},
             {"input_tokens_details", Json{{"text_tokens", textTokens}, {"image_tokens", imageTokens}}}});
    return Json{{"created", 1700000000},    {"background", "opaque"},           {"data", std::move(data)},
                {"output_format", "png"},   {"quality", quality.toStdString()}, {"size", size.toStdString()},
                {"usage", std::move(usage)}};
}

QString ImageService::keep(const QByteArray &png)
{
    // Counting up gives every file a new name, so an old link can't show a newer picture.
    const QString name = QStringLiteral("image-%1.png").arg(++m_nextFile);
    m_files.insert(name, png);
    // Storing image-201 drops image-1, so the 200 newest remain and older links answer 404. For
    // the first 200 files the name doesn't exist and nothing is removed.
    m_files.remove(QStringLiteral("image-%1.png").arg(m_nextFile - 200)); // keep memory bounded
    // m_port must be the port the server listens on, or the links lead nowhere.
    return QStringLiteral("http://127.0.0.1:%1/files/%2").arg(m_port).arg(name);
}

HttpResponse ImageService::servedImage(const HttpRequest &request, const QByteArray &path)
{
    // Counted and noted before any scripted failure, so refused downloads show up in the
    // last-request answer too.
    ++m_fileRequestCount;
    m_lastFileHadAuthorization = request.headers.contains("authorization");
    const QString name = QString::fromUtf8(path.mid(7));
    if (m_behaviour.fileStatus != 0)
        return HttpResponse{m_behaviour.fileStatus, "Scripted", "text/plain", {}};
    if (!m_files.contains(name))
        return HttpResponse{404, "Not Found", "text/plain", "no such image"};
    HttpResponse response{200, "OK", "image/png", m_files.value(name)};
    response.withoutLength = m_behaviour.fileWithoutLength;
    return response;
}

HttpResponse ImageService::control(const HttpRequest &request)
{
    if (request.path == "/__control/last-request") {
        Json answer = m_lastRequest;
        answer["requestCount"] = m_requestCount;
        answer["fileRequestCount"] = m_fileRequestCount;
        answer["fileHadAuthorization"] = m_lastFileHadAuthorization;
        return jsonResponse(200, "OK", answer);
    }
    if (request.path == "/__control/requests")
        return jsonResponse(200, "OK", Json{{"requests", m_requests}});
    if (request.path == "/__control/flight")
        return jsonResponse(200, "OK", Json{{"inFlight", m_inFlight}, {"maxInFlight", m_maxInFlight}});
    if (request.path == "/__control/behaviour" && request.method == "POST") {
        const Json body = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
        // A syntax error gives a discarded value, which isn't an object either, so one test covers
        // both.
        if (!body.is_object())
            return apiError(400, "Bad Request", QStringLiteral("behaviour must be a JSON object"));
        // Starts from defaults each time: settings from an earlier post don't carry over, and a
        // post must name everything it wants changed.
        m_behaviour = Behaviour{};
        // Tested first so that leaving the mode out keeps the default instead of clearing it.
        if (body.contains("mode"))
            m_behaviour.mode = text(body, "mode");
        m_behaviour.status = body.value("status", 0);
        m_behaviour.delayMs = body.value("delayMs", 0);
        m_behaviour.message = text(body, "message");
        m_behaviour.size = body.value("size", 0);
        m_behaviour.fault = text(body, "fault");
        m_behaviour.faultOnFiles = body.value("faultOnFiles", false);
        m_behaviour.cutAfter = body.value("cutAfter", 0);
        m_behaviour.fileStatus = body.value("fileStatus", 0);
        m_behaviour.fileWithoutLength = body.value("fileWithoutLength", false);
        m_behaviour.oversize = body.value("oversize", qint64(0));
        m_behaviour.oversizeWithoutLength = body.value("oversizeWithoutLength", false);
        m_behaviour.gzip = body.value("gzip", false);
        m_behaviour.gzipPadding = body.value("gzipPadding", qint64(0));
        m_behaviour.redirectTo = text(body, "redirectTo").toUtf8();
        // 307 makes a client repeat the method and body at the new place.
        m_behaviour.redirectStatus = body.value("redirectStatus", 307);
        m_behaviour.setCookie = text(body, "setCookie").toUtf8();
        // Set only when sent, because officialAnswer() computes the usage itself when none is
        // present.
        if (body.contains("usage"))
            m_behaviour.usage = body["usage"];
        if (body.contains("answer"))
            m_behaviour.answer = body["answer"];
        // Separate from the mode "official": this one turns on rule checks, the mode shapes the
        // answers.
        m_behaviour.strict = body.value("official", false);
        m_behaviour.eventDelayMs = body.value("eventDelayMs", 150);
        m_behaviour.cutStreamAfter = body.value("cutStreamAfter", -1);
        m_behaviour.ignoreStream = body.value("ignoreStream", false);
        m_behaviour.rateLimitStatus = body.value("rateLimitStatus", 0);
        // Posting a status alone therefore limits exactly one request; with status 0 the count has
        // no effect.
        m_behaviour.rateLimitCount = body.value("rateLimitCount", 1);
        if (body.contains("retryAfter")) // a number of seconds, or any text (an HTTP date)
            m_behaviour.retryAfter = body["retryAfter"].is_string()
                                         ? text(body, "retryAfter").toUtf8()
                                         : QByteArray::fromStdString(body["retryAfter"].dump());
        // Restarts the peak from the requests still running, since starting at 0 could show a peak
        // below the current number.
        m_maxInFlight = m_inFlight;
        for (const Json &name : body.value("unknownParameters", Json::array())) {
            if (name.is_string())
                m_behaviour.unknownParameters.append(QString::fromStdString(name.get<std::string>()));
        }
        // Clears the log but not m_lastRequest or the request counters, so a reader must compare
        // counts before and after.
        m_requests = Json::array();
        return jsonResponse(200, "OK", Json{{"ok", true}});
    }
    return apiError(404, "Not Found", QStringLiteral("Unknown control route"));
}
