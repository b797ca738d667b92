/*
 * Sends image generations and edits, either through a relay when one is configured or straight to
 * the image API, and turns the answers into ChatResponse values. The two public sending methods
 * wrap generate() and edit() in sanitized(), which masks the key and settles which exception the
 * caller sees. A direct request has its key and prompt checked, its uploads converted and its body
 * posted, and is posted again without a parameter the server turned down. Such rejections are
 * remembered in the service, so later requests leave the parameter out at once. Answers are
 * decoded in the background.
 */
#include "OpenAIChatService.h"

#include "AnswerDetails.h"
#include "BackgroundTask.h"
#include "ErrorPage.h"
#include "Failure.h"
#include "ImageApiEndpoints.h"
#include "ImageEventStream.h"
#include "ImageUploadFormat.h"
#include "Logging.h"
#include "MultipartFormBody.h"
#include "ParameterRejection.h"
#include "RateLimit.h"
#include "RelayAnswer.h"
#include "ResponseReader.h"
#include "ServerText.h"

#include <QUrl>
#include <QtConcurrent>

using namespace ImageApiEndpoints;

namespace {

/// The API key for a direct request; the relay route never reads it.
QString requireUsableApiKey(const Settings &settings)
{
    const QString key = settings.getRequired();
    if (key == QLatin1String("<YOUR_OPENAI_API_KEY>"))
        throw Failure(QStringLiteral("请在环境变量或 .env 文件中填写可用的 API Key。"));
    return key;
}

QNetworkRequest jsonRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QByteArray utf8Json(const Json &value)
{
    // dump() throws on invalid UTF-8 by default; the replace handler writes U+FFFD there instead,
    // so odd text cannot stop a request. An indent of -1 keeps the JSON on one line.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json imageObject(const ChatImageAttachment &image)
{
    Json object;
    object["name"] = image.name().toStdString();
    object["mimeType"] = image.mimeType().toStdString();
    // Base64 turns 3 bytes into 4 characters, so a 3 MB picture takes 4 MB of the body.
    object["bytesBase64"] = image.bytes().toBase64().toStdString();
    return object;
}

/// The shared head of both relay bodies.
Json relayBody(const QString &prompt, const QString &composedPrompt, const ImageGenerationOptions &options)
{
    // No image count goes in: a relay request is for one image, and mostImagesPerSend() holds the
    // relay route to that.
    Json body;
    body["prompt"] = prompt.toStdString();
    body["composedPrompt"] = composedPrompt.toStdString();
    body["size"] = options.size().toStdString();
    body["quality"] = options.quality().toStdString();
    return body;
}

/// The decoded body of a whole answer; an error answer that is not JSON (a gateway's HTML page) fails with
/// its status and an excerpt of its text rather than with the JSON reader's complaint.
Json decodeAnswer(const HttpResult &result)
{
    // A busy server that says when to come back fails with that wait: the request can be sent again then.
    const auto wait = RateLimit::retryAfter(result.status, result.header("retry-after"));
    try {
        return ResponseReader::decodeSuccessfulResponse(result.status, result.reasonPhrase, result.body);
    } catch (const MalformedAnswer &) {
        // A success status with an unreadable body is no gateway page, so the reader's own
        // exception goes on to the caller.
        if (result.isSuccess())
            throw;
        const QString message = ErrorPage::message(result.status, result.reasonPhrase, result.body);
        if (wait)
            throw RateLimited(message, *wait);
        throw Failure(message);
    } catch (const Failure &failure) {
        // The server's readable error text is kept and the wait is added to it. Without a wait, or
        // with a success status, the failure goes on unchanged.
        if (wait && !result.isSuccess())
            throw RateLimited(failure.message(), *wait);
        throw;
    }
}

/// The prompt `profile` sends; throws Failure before anything is sent when the model takes no prompt that
/// long.
QString checkedPrompt(const ImageRequestProfile &profile, bool hasReferenceImages,
                      const ImageGenerationOptions &options, const QString &prompt)
{
    // The composed text is measured, not the user's own: under a limit of 4000, a prompt of 3990
    // characters that composing lengthens by 30 is refused at 4020.
    const QString composed = profile.composePrompt(hasReferenceImages, options, prompt);
    if (const auto refusal = profile.promptRefusal(composed))
        throw Failure(*refusal);
    return composed;
}

/// The files of one edit request.
struct EditUploads
{
    // The single source picture when a mask is set, otherwise the reference images. uploadable()
    // tells the two cases apart by the mask alone.
    QList<ChatImageAttachment> images;
    std::optional<ChatImageAttachment> mask;
};

/// `uploads` in the form the model takes; throws Failure before anything is sent when the model takes no
/// such edit. Decodes, so it runs off the UI thread.
EditUploads uploadable(const ImageRequestProfile &profile, EditUploads uploads)
{
    // Asked first, so that no picture is decoded for an edit the model refuses anyway.
    if (const auto refusal = profile.editRefusal(uploads.images.size(), uploads.mask.has_value()))
        throw Failure(*refusal);
    if (profile.editSupport() != ImageRequestProfile::EditSupport::oneSquarePngUnder4MB) {
        // Images that are neither GIF nor BMP come back from accepted() as they were.
        for (ChatImageAttachment &image : uploads.images)
            image = ImageUploadFormat::accepted(image);
        return uploads;
    }
    // A reference is squared; a source and its mask must already be (squaring them would move the region).
    for (ChatImageAttachment &image : uploads.images) {
        image = uploads.mask ? ImageUploadFormat::editablePng(image, profile.model())
                             : ImageUploadFormat::squarePng(image);
    }
    // The mask is held to the same rules as the source, each file on its own: square, and below
    // the size limit.
    if (uploads.mask)
        uploads.mask = ImageUploadFormat::editablePng(*uploads.mask, profile.model());
    return uploads;
}

} // namespace

std::optional<QString> OpenAIChatService::refusalBeforeSending(qsizetype referenceCount, bool masked) const
{
    // A relay picks its own model, so the configured one says nothing about it. Without references
    // and without a mask the request is a plain generation, to which the edit rules do not apply.
    if (workerBaseUrl(m_settings) || (referenceCount == 0 && !masked))
        return std::nullopt;
    return ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected)
        .editRefusal(referenceCount, masked);
}

std::optional<QString> OpenAIChatService::promptRefusal(bool hasReferenceImages,
                                                        const ImageGenerationOptions &options,
                                                        const QString &prompt) const
{
    // The relay picks its own model, and with it its own limit.
    if (workerBaseUrl(m_settings))
        return std::nullopt;
    // Composes the prompt just as generate() does, with normalized options and the same kind of
    // profile, so the length judged here is the length that would be sent.
    const auto profile = ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected);
    return profile.promptRefusal(profile.composePrompt(hasReferenceImages, options.normalized(), prompt));
}

int OpenAIChatService::mostImagesPerSend() const
{
    // The relay body has no field for a count, so more than one image cannot be asked for.
    if (workerBaseUrl(m_settings))
        return 1;
    return ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected).mostImages();
}

QString OpenAIChatService::singleImageNote() const
{
    // Empty when several images can be asked for, as there is nothing to explain then.
    if (mostImagesPerSend() > 1)
        return {};
    // Tested before the model is named, because the relay does not use the configured model.
    if (workerBaseUrl(m_settings))
        return QStringLiteral("中转服务每次只生成 1 张图片。");
    return QStringLiteral("模型 %1 每次只生成 1 张图片。").arg(model(m_settings));
}

ImageGenerationOptions OpenAIChatService::heldToModel(const ImageGenerationOptions &options) const
{
    // Lowers the count and does not raise it: with a limit of 1, a count of 4 becomes 1, while a
    // count of 0 stays 0 until sentCount() lifts it to 1.
    return options.copyWith(std::nullopt, std::nullopt, std::min(options.count(), mostImagesPerSend()));
}

QString OpenAIChatService::sizeMatching(QSize picture) const
{
    // The relay takes every size this app offers.
    const auto profile = workerBaseUrl(m_settings)
                             ? ImageRequestProfile(ApiStyle::compatible, model(m_settings))
                             : ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected);
    // For gpt-image-1 in the official style, a 1500x1000 canvas gives "1536x1024": both are 3:2,
    // so the distance in proportions is 0, against about 0.41 for the square size.
    return profile.sizeMatching(picture);
}

// The arguments are taken by value because the coroutine outlives the call: references to the
// caller's objects could dangle once it is suspended.
QCoro::Task<ChatResponse> OpenAIChatService::sendMessage(QList<ChatImageAttachment> referenceImages,
                                                         ImageGenerationOptions options, QString prompt,
                                                         GenerationStop stop, PartialImageSink onPartial)
{
    // generate() gets just the abort handle, to end its transfer. The stop itself goes to
    // sanitized(), which has to tell a user's stop from other aborts.
    co_return co_await sanitized(
        generate(std::move(referenceImages), options, std::move(prompt), stop.abort(), std::move(onPartial)),
        stop);
}

QCoro::Task<ChatResponse> OpenAIChatService::editGeneratedImage(ChatImageAttachment sourceImage,
                                                                ChatImageAttachment maskImage,
                                                                ImageGenerationOptions options,
                                                                QString prompt, GenerationStop stop,
                                                                PartialImageSink onPartial)
{
    // Wrapped like sendMessage(), so edits and generations report stops and failures in the same
    // way.
    co_return co_await sanitized(edit(std::move(sourceImage), std::move(maskImage), options,
                                      std::move(prompt), stop.abort(), std::move(onPartial)),
                                 stop);
}

QCoro::Task<ChatResponse> OpenAIChatService::sanitized(QCoro::Task<ChatResponse> task, GenerationStop stop)
{
    // Servers may echo the request's Authorization header, or answer with megabytes of text.
    const QString key = m_settings.get(QStringLiteral("OPENAI_API_KEY")).value_or(QString());
    // After the first try block exactly one of these two is set. Holding the exception, rather
    // than translating it in the handler, lets the stop check below come first for answers and
    // failures alike.
    std::optional<ChatResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a stop, what the request came to (the aborted transfer, or an answer read meanwhile) is dropped.
    if (stop.isStopped())
        throw GenerationStopped();
    // Thrown again just to sort it by type. The specific types stand before Failure and
    // std::exception, so that each reaches the caller as its own type and not as a more general
    // one.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const HttpAborted &) {
        // An abort without a stop, such as sendDirect() reports when the service goes away, passes
        // through unchanged.
        throw;
    } catch (const ExternalFailure &error) {
        throw ExternalFailure(ServerText::sanitized(error.message(), key));
    } catch (const RateLimited &error) {
        // The wait has to be carried over to the new exception, or the caller could not tell when
        // to send again.
        throw RateLimited(ServerText::sanitized(error.message(), key), error.wait());
    } catch (const Failure &error) {
        throw Failure(ServerText::sanitized(error.message(), key));
    } catch (const std::bad_alloc &) {
        // Has to stand before std::exception, its base class, which would otherwise catch it and
        // report a reading error.
        throw Failure(QStringLiteral("内存不足，无法读取接口的回复。"));
    } catch (const std::exception &error) {
        // A library's own text names its internals and may quote the answer: logged masked, never shown.
        qCWarning(lcNet) << "Reading an answer failed:"
                         << ServerText::sanitized(QString::fromUtf8(error.what()), key);
        throw Failure(QStringLiteral("读取接口的回复时出错。"));
    }
    // Every handler above throws, so this line is reached only with a response.
    response->text = ServerText::masked(response->text, key);
    if (response->usage) // stored as received: never with the key in it
        response->usage->json = ServerText::masked(QString::fromUtf8(response->usage->json), key).toUtf8();
    co_return std::move(*response);
}

QCoro::Task<ChatResponse> OpenAIChatService::generate(QList<ChatImageAttachment> referenceImages,
                                                      ImageGenerationOptions options, QString prompt,
                                                      QPointer<HttpAbort> abort, PartialImageSink onPartial)
{
    // Done before the routes part, so that the relay, the profile and the prompt all see the same
    // options.
    options = options.normalized();
    const bool hasReferenceImages = !referenceImages.isEmpty();
    // The relay branch returns before a key is asked for. Its prompt is composed from the options
    // themselves, since no profile replaces the size here.
    if (const auto relayBase = workerBaseUrl(m_settings))
        co_return co_await sendViaWorker(composePrompt(hasReferenceImages, options, prompt), referenceImages,
                                         options, prompt, *relayBase, abort);

    const QString apiKey = requireUsableApiKey(m_settings);
    // The profile takes its own copy of the rejection flag, so a server that turned
    // "response_format" down earlier is not sent it again.
    const auto profile = ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected);
    const QString composed = checkedPrompt(profile, hasReferenceImages, options, prompt);
    // No mask is passed, which marks the images as references; with an empty list, sendDirect()
    // makes a generation of it.
    HttpResult result = co_await sendDirect(profile, referenceImages, std::nullopt, options, composed, apiKey,
                                            abort, std::move(onPartial));
    co_return co_await readDirectAnswer(std::move(result), profile, hasReferenceImages, options);
}

QCoro::Task<ChatResponse> OpenAIChatService::edit(ChatImageAttachment sourceImage,
                                                  ChatImageAttachment maskImage,
                                                  ImageGenerationOptions options, QString prompt,
                                                  QPointer<HttpAbort> abort, PartialImageSink onPartial)
{
    options = options.normalized();
    if (const auto relayBase = workerBaseUrl(m_settings))
        co_return co_await sendEditViaWorker(composePrompt(true, options, prompt), maskImage, options, prompt,
                                             sourceImage, *relayBase, abort);

    const QString apiKey = requireUsableApiKey(m_settings);
    const auto profile = ImageRequestProfile::forSettings(m_settings, m_responseFormatRejected);
    // `true` because the source picture counts as a reference when the prompt is composed,
    // although the caller passed no reference images.
    const QString composed = checkedPrompt(profile, true, options, prompt);
    // The source goes as the only image. The mask beside it makes uploadable() demand a square
    // picture, where that matters, rather than pad one.
    HttpResult result = co_await sendDirect(profile, {sourceImage}, maskImage, options, composed, apiKey,
                                            abort, std::move(onPartial));
    co_return co_await readDirectAnswer(std::move(result), profile, true, options);
}

QCoro::Task<HttpResult> OpenAIChatService::sendDirect(ImageRequestProfile profile,
                                                      QList<ChatImageAttachment> images,
                                                      std::optional<ChatImageAttachment> maskAttachment,
                                                      ImageGenerationOptions options, QString composedPrompt,
                                                      QString apiKey, QPointer<HttpAbort> abort,
                                                      PartialImageSink onPartial)
{
    // Converted once, ahead of the first send, so that a repeated request reuses the same files.
    // Compatible servers get the images as they are.
    if (profile.convertsUploads() && !images.isEmpty()) {
        EditUploads converted;
        try {
            // The work holds copies and does not touch the service, since it may still be running
            // when the service is destroyed. The guard then ends the wait with OwnerGone.
            converted = co_await m_lifetime.guard(
                runInBackground([profile, uploads = EditUploads{images, maskAttachment}] {
                    return uploadable(profile, uploads);
                }));
        } catch (const OwnerGone &) {
            throw HttpAborted(); // the service went away: its requests end as aborted
        }
        images = std::move(converted.images);
        maskAttachment = std::move(converted.mask);
    }
    int partialImages = partialImagesFor(profile, options);
    // Captures by reference on purpose: the changes made to `profile` and `partialImages` below
    // take effect in the next call. `onPartial` is copied into each request, not moved, because a
    // later one may need it too.
    const auto send = [&] {
        return images.isEmpty() ? sendGenerationRequest(profile, options, composedPrompt, apiKey,
                                                        partialImages, abort, onPartial)
                                : sendEditRequest(profile, images, options, composedPrompt, maskAttachment,
                                                  apiKey, partialImages, abort, onPartial);
    };
    HttpResult result = co_await send();
    // Looked at only if the parameter was really sent. Together with the check below this makes at
    // most three posts: the first, one without "response_format" and one without streaming.
    if (profile.sendsResponseFormat() &&
        ParameterRejection::isUnsupportedParameter(result, QStringLiteral("response_format"))) {
        // The member serves later requests. The local profile is a copy that does not see it, so
        // it is replaced as well before the resend.
        m_responseFormatRejected = true;
        qCInfo(lcNet) << "The image API does not take response_format; it is left out from now on";
        profile = profile.withoutResponseFormat();
        result = co_await send();
    }
    // Judges the latest result, so a server that objects to "response_format" first and to
    // streaming next is answered on both.
    if (partialImages > 0 &&
        (ParameterRejection::isUnsupportedParameter(result, QStringLiteral("stream")) ||
         ParameterRejection::isUnsupportedParameter(result, QStringLiteral("partial_images")))) {
        // Kept per base URL, so that streaming is tried again after a switch to another server.
        m_streamRejected.insert(imageApiBaseUrl(m_settings));
        qCInfo(lcNet) << "The image API does not stream; its answers are asked for whole from now on";
        // Zero drops both streaming fields from the body and makes postImageRequest() read the
        // answer whole; the two have to change together.
        partialImages = 0;
        result = co_await send();
    }
    // An error status is still an ordinary result here; decodeAnswer() turns it into an exception
    // later.
    co_return result;
}

int OpenAIChatService::partialImagesFor(const ImageRequestProfile &profile,
                                        const ImageGenerationOptions &options) const
{
    // A known rejection outweighs the number the user configured.
    if (m_streamRejected.contains(imageApiBaseUrl(m_settings)))
        return 0;
    // The count is the one actually sent. With no number configured, one image from gpt-image-1 in
    // the official style streams 2 partial images, three images stream none, and dall-e-3 streams
    // none either.
    return profile.partialImages(ImageApiEndpoints::partialImages(m_settings), profile.sentCount(options));
}

QCoro::Task<HttpResult> OpenAIChatService::postImageRequest(QNetworkRequest request, QByteArray body,
                                                            bool streamed, QPointer<HttpAbort> abort,
                                                            PartialImageSink onPartial)
{
    // Nothing is shown on the way in this case, so `onPartial` goes unused.
    if (!streamed)
        co_return co_await m_http.post(std::move(request), std::move(body), abort);

    // What the transfer's callbacks share with the partial images still being decoded.
    struct Reading
    {
        // Set by the response head and read for each chunk, it decides whether the bytes go to the
        // event parser or into `plain`.
        bool events = false;
        ImageEventStream stream;
        QByteArray plain; // a server that ignored "stream"
        int shown = -1;   // the index of the partial image shown last
        // Tells decodes that finish late that the transfer is over.
        bool ended = false;
    };
    // Shared ownership, because a decode may finish after this coroutine has returned and its
    // frame is gone.
    auto reading = std::make_shared<Reading>();
    // An error answer counts as plain even when it is typed as an event stream, so that its body
    // reaches the rejection checks and decodeAnswer() as it came. startsWith() allows for
    // parameters such as a charset.
    const auto onHead = [reading](const HttpHead &head) {
        reading->events = head.isSuccess() && head.header("content-type").startsWith("text/event-stream");
    };
    const auto onChunk = [reading, abort, onPartial](QByteArrayView chunk) {
        if (!reading->events) {
            // Checked before appending, so `plain` cannot grow past the limit; a body of exactly
            // the limit is still taken.
            if (reading->plain.size() + chunk.size() > ImageEventStream::kStreamLimit)
                throw Failure(QStringLiteral("接口返回的内容过大，已停止接收。"));
            reading->plain.append(chunk);
            return;
        }
        // The parser is fed even when nobody wants partial images, since finish() takes the final
        // answer from it.
        for (const ImageEventStream::Event &event : reading->stream.feed(chunk)) {
            if (!onPartial || !abort || !ImageEventStream::isPartialImage(event))
                continue;
            // Decoding runs on the thread pool with its own copy of the event's data. The
            // continuation runs in the thread of the abort object, and is dropped if that object
            // is destroyed first.
            QtConcurrent::run([data = event.data] { return ImageEventStream::partialImage(data); })
                .then(abort.data(),
                      [reading, abort, onPartial](std::optional<ImageEventStream::PartialImage> p) {
                          // A picture decoded after the answer, or after a later one, is not shown.
                          if (!p || reading->ended || abort->isAborted() || p->index <= reading->shown)
                              return;
                          // Indexes shown only rise: if picture 1 is decoded before picture 0,
                          // picture 0 is dropped. The starting value of -1 lets index 0 through.
                          reading->shown = p->index;
                          onPartial(p->index, std::move(p->image));
                      });
        }
    };
    // Held back so that `ended` is set before the failure reaches the caller.
    std::exception_ptr failure;
    HttpHead head;
    try {
        head = co_await m_http.postStreamed(std::move(request), std::move(body), onHead, onChunk, abort);
    } catch (...) {
        failure = std::current_exception();
    }
    // Set on success and failure alike. Without it, a partial image decoded late could still be
    // handed to the sink after the request is over.
    reading->ended = true;
    if (failure)
        std::rethrow_exception(failure);
    // Both kinds of stream end in the shape of a whole answer, so the callers need not know
    // whether the server streamed or ignored the request to.
    co_return HttpResult{head.status, head.reasonPhrase,
                         reading->events ? reading->stream.finish() : std::move(reading->plain),
                         head.headers};
}

QCoro::Task<HttpResult> OpenAIChatService::sendGenerationRequest(ImageRequestProfile profile,
                                                                 ImageGenerationOptions options,
                                                                 QString composedPrompt, QString apiKey,
                                                                 int partialImages, QPointer<HttpAbort> abort,
                                                                 PartialImageSink onPartial)
{
    Json body;
    body["model"] = profile.model().toStdString();
    body["prompt"] = composedPrompt.toStdString();
    // A JSON number, held to what the model takes, while the profile's parameters below are all
    // strings.
    body["n"] = profile.sentCount(options);
    // For one gpt-image-1 image in the official style at "1024x1024" and "high", this adds size,
    // quality and "output_format": "png"; with no number configured, the block below adds
    // "stream": true and "partial_images": 2.
    for (const auto &[name, value] : profile.parameters(options, false))
        body[name.toStdString()] = value.toStdString();
    if (partialImages > 0) {
        body["stream"] = true;
        body["partial_images"] = partialImages;
    }

    QNetworkRequest request =
        jsonRequest(imageApiBaseUrl(m_settings) + QStringLiteral("/images/generations"));
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    // The flag comes from the same number as the body's streaming fields, so the answer is read
    // the way it was asked for.
    co_return co_await postImageRequest(request, utf8Json(body), partialImages > 0, abort,
                                        std::move(onPartial));
}

QCoro::Task<HttpResult>
OpenAIChatService::sendEditRequest(ImageRequestProfile profile, QList<ChatImageAttachment> images,
                                   ImageGenerationOptions options, QString prompt,
                                   std::optional<ChatImageAttachment> maskAttachment, QString apiKey,
                                   int partialImages, QPointer<HttpAbort> abort, PartialImageSink onPartial)
{
    MultipartFormBody form;
    form.addText(QStringLiteral("model"), profile.model());
    form.addText(QStringLiteral("prompt"), prompt);
    form.addText(QStringLiteral("n"), QString::number(profile.sentCount(options)));
    // `true` adds "input_fidelity" for the models that take it, which a generation leaves out.
    for (const auto &[name, value] : profile.parameters(options, true))
        form.addText(name, value);
    if (partialImages > 0) {
        form.addText(QStringLiteral("stream"), QStringLiteral("true"));
        form.addText(QStringLiteral("partial_images"), QString::number(partialImages));
    }
    // Chosen once for all the images: two references in the official style become two parts named
    // "image[]", a single one is "image". The mask is not counted.
    const QString imageField = profile.imageFieldName(images.size());
    for (const auto &image : images) {
        // A type that does not parse yields nullopt, and the part then goes as
        // "application/octet-stream".
        form.addFile(imageField, image.name(), MultipartFormBody::parseMediaType(image.mimeType()),
                     image.bytes());
    }
    if (maskAttachment) {
        form.addFile(QStringLiteral("mask"), maskAttachment->name(),
                     MultipartFormBody::parseMediaType(maskAttachment->mimeType()), maskAttachment->bytes());
    }

    QNetworkRequest request{QUrl(imageApiBaseUrl(m_settings) + QStringLiteral("/images/edits"))};
    // Asking for the content type fixes the boundary, which is computed from the parts. Fields
    // have to be added above this line, and finish() below uses the same boundary.
    request.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType());
    request.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
    co_return co_await postImageRequest(request, form.finish(), partialImages > 0, abort,
                                        std::move(onPartial));
}

QCoro::Task<ChatResponse> OpenAIChatService::sendViaWorker(QString composedPrompt,
                                                           QList<ChatImageAttachment> referenceImages,
                                                           ImageGenerationOptions options, QString prompt,
                                                           QString relayBase, QPointer<HttpAbort> abort)
{
    Json body = relayBody(prompt, composedPrompt, options);
    // Set even without references, so that the relay gets an empty list rather than no field.
    body["referenceImages"] = Json::array();
    for (const auto &image : referenceImages)
        body["referenceImages"].push_back(imageObject(image));
    // The request carries no Authorization header, and its answer is read whole: this route takes
    // no sink for partial images.
    HttpResult result = co_await m_http.post(jsonRequest(relayBase + QStringLiteral("/v1/chat/generate")),
                                             utf8Json(body), abort);
    co_return co_await readRelayAnswer(std::move(result), !referenceImages.isEmpty(), options);
}

QCoro::Task<ChatResponse> OpenAIChatService::sendEditViaWorker(QString composedPrompt,
                                                               ChatImageAttachment maskImage,
                                                               ImageGenerationOptions options, QString prompt,
                                                               ChatImageAttachment sourceImage,
                                                               QString relayBase, QPointer<HttpAbort> abort)
{
    Json body = relayBody(prompt, composedPrompt, options);
    // Source and mask have a field each instead of a place in a list, and go as they are; only
    // sendDirect() converts uploads.
    body["sourceImage"] = imageObject(sourceImage);
    body["maskImage"] = imageObject(maskImage);
    HttpResult result = co_await m_http.post(jsonRequest(relayBase + QStringLiteral("/v1/chat/edit-image")),
                                             utf8Json(body), abort);
    // `true` for the same reason as in edit(): the source counts as a reference.
    co_return co_await readRelayAnswer(std::move(result), true, options);
}

QCoro::Task<ChatResponse> OpenAIChatService::readDirectAnswer(HttpResult result, ImageRequestProfile profile,
                                                              bool hasReferenceImages,
                                                              ImageGenerationOptions options)
{
    // The tokens of a direct answer were spent on the configured model, unless the answer names another.
    co_return co_await runInBackground([result = std::move(result), profile, hasReferenceImages, options] {
        // A streamed answer's completed event carries what a whole answer does, in its own shape.
        const Json body = ImageEventStream::answerBody(decodeAnswer(result));
        // Null when the answer holds no content, which is reported as a failure rather than read
        // through.
        const Json *content = ResponseReader::extractResponseContent(body);
        if (!content)
            throw Failure(QStringLiteral("无法解析 PackyAPI 响应。"));
        // Takes the profile as it was when the request began, not the service's settings, which
        // may have changed while the answer was awaited.
        return AnswerDetails::completed(
            ResponseReader::parseAnswer(body, *content, hasReferenceImages, options, profile.model()), body,
            profile, options);
    });
}

QCoro::Task<ChatResponse> OpenAIChatService::readRelayAnswer(HttpResult result, bool hasReferenceImages,
                                                             ImageGenerationOptions options)
{
    // The result is moved in and the rest copied, so the background work needs nothing from the
    // service.
    co_return co_await runInBackground([result = std::move(result), hasReferenceImages, options] {
        const Json body = decodeAnswer(result);
        // The first check looks at the whole body before any content is taken from it, the second
        // at the content itself; an answer of either queued kind throws before it is parsed as a
        // picture.
        RelayAnswer::throwIfLegacyQueuedWorkerResponse(body);
        const Json &content = RelayAnswer::relayContent(body);
        RelayAnswer::throwIfLegacyQueuedWorkerContent(content);
        // The relay picks its own model: its tokens are priced only when its answer names it.
        return AnswerDetails::withPixelSize(
            ResponseReader::parseAnswer(body, content, hasReferenceImages, options, QString()), body, options,
            options.size());
    });
}
