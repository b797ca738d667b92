#pragma once

#include "AnswerJson.h"
#include "ChatResponse.h"
#include "ImageGenerationOptions.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

/// Turns any answer of the image API or the relay service into a ChatResponse.
///
/// Pure functions (apart from the clock in generated file names); they run off the UI thread.
namespace ResponseReader {

/// The body as a JSON object: empty text gives {}, a non-object value is wrapped as {"data": value}.
/// Malformed UTF-8 is replaced and a number beyond the range of a double is read as null; anything else that
/// is not JSON throws MalformedAnswer, and nesting deeper than 256 levels throws Failure.
Json decodeJsonFromResponse(const QByteArray &body);
/// The decoded body of a whole answer; a status outside 200 to 299 throws Failure(extractErrorMessage).
/// The body is decoded first, so a non-JSON error page fails as unreadable.
Json decodeSuccessfulResponse(int status, const QString &reasonPhrase, const QByteArray &body);
/// "data" when present, else choices[0].message.content (a member of `body`); null when neither.
const Json *extractResponseContent(const Json &body);
QString extractErrorMessage(int status, const QString &reasonPhrase, const Json &body);
/// Images taken from one answer, at most: the official API answers ten at most. The rest are named in the
/// answer's text by their places and never decoded, so an answer of thousands of images costs what ten do.
constexpr int kMaxImagesPerAnswer = 10;

/// Throws Failure("接口已返回成功，但没有解析到图片结果。") when neither images nor text are found.
/// Base64 images are typed `base64MimeType`.
ChatResponse parseResponseContent(const Json &content, bool hasReferenceImages,
                                  const ImageGenerationOptions &options,
                                  const QString &base64MimeType = QStringLiteral("image/png"));
/// parseResponseContent() with what `body` reports about the answer: its "usage" (made by the answer's
/// "model", else by `model`; empty when unknown), and the "size", "quality" and "output_format" the server
/// used. A reported size or quality stands in for "auto" in generated file names; a reported format types
/// the Base64 images. A report that is absent or malformed is left out and never fails the answer.
ChatResponse parseAnswer(const Json &body, const Json &content, bool hasReferenceImages,
                         const ImageGenerationOptions &options, const QString &model);

/// A JSON value's text form: strings as they are, numbers in decimal, anything else as compact JSON.
QString textForm(const Json &value);
/// The first usable URL among "url", "image_url", "imageUrl", "output_url", "outputUrl".
std::optional<QString> readImageUrlFromMap(const Json &object);
QStringList extractImageUrls(const QString &text);
QString stripImageMarkdown(const QString &text);
QString resolveFileNameFromUrl(const QString &url, const ImageGenerationOptions &options);
QString resolveFileNameFromBytes(const ImageGenerationOptions &options, const QString &mimeType);
QString resolveMimeTypeFromUrl(const QString &url);

} // namespace ResponseReader
