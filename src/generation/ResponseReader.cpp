#include "ResponseReader.h"

#include "AnswerJson.h"

#include "Base64.h"
#include "Failure.h"
#include "ImageFiles.h"
#include "ImageLimits.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ResponseReader {

namespace {

const QRegularExpression &imageMarkdownRegex()
{
    static const QRegularExpression regex(QStringLiteral(R"(!\[[^\]]*\]\((https?://[^\s)]+)\))"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return regex;
}

const QRegularExpression &directImageUrlRegex()
{
    static const QRegularExpression regex(
        QStringLiteral(R"(https?://[^\s]+?\.(?:png|jpe?g|webp|gif)(?:\?[^\s)]*)?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return regex;
}

bool isPresent(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && !it->is_null();
}

/// `text` with every number that no double holds (1e99999) written as null. The reader refuses such a
/// number outright, which would fail a good answer over a member the app never reads.
QByteArray withUnusableNumbersAsNull(QByteArrayView text)
{
    QByteArray repaired;
    repaired.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i + 1;
            while (end < text.size() && text[end] != 0 && std::strchr("0123456789+-.eE", text[end]))
                ++end;
            const std::string number(text.data() + i, size_t(end - i));
            if (!std::isfinite(std::strtod(number.c_str(), nullptr))) {
                repaired.append("null");
                i = end - 1;
                continue;
            }
            repaired.append(text.sliced(i, end - i));
            i = end - 1;
            continue;
        }
        repaired.append(c);
    }
    return repaired;
}

constexpr qsizetype kMaxModelNameLength = 100;

/// The members an image's address is read from, in this order.
constexpr std::array kImageUrlMembers{"url", "image_url", "imageUrl", "output_url", "outputUrl"};

/// Longer than any data: address of an image within ImageLimits::kMaxBytes (its Base64 and a short header).
constexpr qint64 kMaxAddressLength = ImageLimits::kMaxBytes / 3 * 4 + 1024;

bool isOversizedAddress(const Json &value)
{
    return value.is_string() && qint64(value.get_ref<const std::string &>().size()) > kMaxAddressLength;
}

bool hasOversizedAddress(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && isOversizedAddress(*it);
}

/// A size or quality the answer reports, when it is one of `known` other than "auto" (the words are used
/// in file names and labels, so nothing else gets through).
std::optional<QString> reportedWord(const Json &body, const char *name,
                                    const QList<ImageGenerationOptions::Choice> &known)
{
    if (!isPresent(body, name) || !body[name].is_string())
        return std::nullopt;
    const QString word = textForm(body[name]);
    const bool listed =
        std::any_of(known.begin(), known.end(), [&](const auto &choice) { return choice.value == word; });
    return listed && word != QLatin1String("auto") ? std::optional(word) : std::nullopt;
}

QString generatedName(const ImageGenerationOptions &options, const QString &extension)
{
    return QStringLiteral("packy_%1_%2.%3")
        .arg(options.size())
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(extension);
}

constexpr qsizetype kNamedAddresses = 3;
constexpr qsizetype kMaxShownAddress = 120;

/// A refused address as the user is shown it: without the user name, password, query and fragment it may
/// carry (tokens travel there), and cut to a readable length.
QString shownAddress(const QUrl &parsed)
{
    if (!parsed.isValid())
        return QStringLiteral("（无法解析的地址）");
    QString shown =
        parsed.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toDisplayString();
    if (shown.size() > kMaxShownAddress)
        shown = shown.left(kMaxShownAddress) + u'…';
    return shown;
}

/// Collects the text pieces and images of one answer, in the order they are found.
class ContentCollector
{
public:
    ContentCollector(const ImageGenerationOptions &options, const QString &base64MimeType)
        : m_options(options), m_base64MimeType(base64MimeType)
    {}

    void addText(const QString &piece)
    {
        const QString stripped = stripImageMarkdown(piece);
        if (!stripped.isEmpty())
            m_texts.append(stripped);
        for (const QString &url : extractImageUrls(piece))
            addImageUrl(url);
    }

    void addImageUrl(const QString &rawUrl)
    {
        const QString url = rawUrl.trimmed();
        if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            addDataUrl(url);
            return;
        }
        if (url.isEmpty() || m_takenUrls.contains(url))
            return;
        m_takenUrls.insert(url);
        if (!roomForImage())
            return;
        // A local path or another scheme would have the app open the user's own files.
        if (const QUrl parsed(url, QUrl::TolerantMode); !ImageFiles::isWebAddress(parsed)) {
            ++m_unreadable;
            m_refusedAddresses.append(shownAddress(parsed));
            return;
        }
        m_images.append(GeneratedImageAsset::fromUrl(url, resolveFileNameFromUrl(url, m_options),
                                                     resolveMimeTypeFromUrl(url)));
    }

    /// `text` is the Base64 text as UTF-8 bytes (answers carry tens of MB here, so no QString detour).
    void addImageBase64(QByteArrayView text)
    {
        const QString &mimeType = m_base64MimeType;
        const QByteArray base64 = QByteArray::fromRawData(text.data(), text.size()).trimmed();
        if (base64.isEmpty() || !roomForImage())
            return;
        if (base64.size() / 4 * 3 > ImageLimits::kMaxBytes) {
            ++m_tooLarge;
            return;
        }
        auto decoded = Base64::decode(base64);
        if (!decoded)
            throw Failure(QStringLiteral("接口返回的 Base64 图片数据无效。"));
        addImageBytes(std::move(*decoded), mimeType);
    }

    /// "data:image/…;base64,…": the image it carries, typed as it says.
    void addDataUrl(const QString &url)
    {
        if (!roomForImage())
            return;
        const qsizetype comma = url.indexOf(u',');
        QStringList header = url.mid(5, comma - 5).toLower().split(u';');
        const QString mimeType = header.takeFirst().trimmed();
        std::optional<QByteArray> decoded;
        if (comma > 0 && mimeType.startsWith(QLatin1String("image/")) &&
            header.contains(QLatin1String("base64")))
            decoded = Base64::decode(QStringView(url).mid(comma + 1).trimmed().toLatin1());
        if (!decoded) {
            ++m_unreadable;
            return;
        }
        addImageBytes(std::move(*decoded), mimeType);
    }

    /// Bytes that no image reader recognises would become a tile that never shows: they are counted instead.
    void addImageBytes(QByteArray bytes, const QString &mimeType)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        if (QImageReader::imageFormat(&buffer).isEmpty()) {
            ++m_unreadable;
            return;
        }
        if (ImageLimits::oversizedPicture(bytes)) {
            ++m_tooLarge;
            return;
        }
        m_images.append(GeneratedImageAsset::fromBytes(
            std::move(bytes), resolveFileNameFromBytes(m_options, mimeType), mimeType));
    }

    /// Text, URL image and Base64 image of one entry (an images-answer item or any untyped object).
    void addEntry(const Json &entry)
    {
        if (isPresent(entry, "text"))
            addText(textForm(entry["text"]));
        // Checked before it becomes text: a data: address of this size would be copied twice over.
        const bool oversized =
            std::any_of(kImageUrlMembers.begin(), kImageUrlMembers.end(),
                        [&](const char *name) { return hasOversizedAddress(entry, name); });
        if (oversized)
            ++m_tooLarge;
        else if (const auto url = readImageUrlFromMap(entry))
            addImageUrl(*url);
        if (isPresent(entry, "b64_json")) {
            const Json &base64 = entry["b64_json"];
            if (base64.is_string())
                addImageBase64(QByteArrayView(base64.get_ref<const std::string &>()));
            else
                addImageBase64(textForm(base64).toUtf8());
        }
    }

    void addTypedPart(const Json &part)
    {
        const std::optional<QString> type =
            part.contains("type") ? std::optional(textForm(part["type"])) : std::nullopt;
        if ((type == QLatin1String("text") || type == QLatin1String("output_text")) &&
            isPresent(part, "text")) {
            addText(textForm(part["text"]));
        } else if ((type == QLatin1String("image_url") || type == QLatin1String("output_image")) &&
                   isPresent(part, "image_url")) {
            const Json &image = part["image_url"];
            if (isOversizedAddress(image) || (image.is_object() && hasOversizedAddress(image, "url")))
                ++m_tooLarge;
            else if (image.is_object() && isPresent(image, "url"))
                addImageUrl(textForm(image["url"]));
            else if (image.is_string())
                addImageUrl(textForm(image));
        } else {
            addEntry(part);
        }
    }

    ChatResponse finish(bool hasReferenceImages) const
    {
        QString text = m_texts.join(QStringLiteral("\n\n")).trimmed();
        if (m_images.isEmpty() && text.isEmpty()) {
            if (m_tooLarge > 0)
                throw Failure(
                    QStringLiteral("接口返回的图片过大（%1），已拒绝。").arg(ImageLimits::limitsText()));
            if (m_unreadable > 0)
                throw Failure(QStringLiteral("接口返回的图片无法读取（不是图片数据，或地址不受支持）。") +
                              refusedAddressesText());
            throw Failure(QStringLiteral("接口已返回成功，但没有解析到图片结果。"));
        }
        if (text.isEmpty()) {
            const QString prefix =
                hasReferenceImages ? QStringLiteral("已完成参考图生成") : QStringLiteral("已完成图片生成");
            text = QStringLiteral("%1，共 %2 张。").arg(prefix).arg(m_images.size());
        }
        if (m_unreadable > 0)
            text += QStringLiteral("\n\n有 %1 张图片无法读取（不是图片数据，或地址不受支持），已略过。")
                        .arg(m_unreadable) +
                    refusedAddressesText();
        if (m_beyondCap > 0) {
            const QString places =
                m_beyondCap == 1
                    ? QStringLiteral("第 %1 张").arg(m_firstBeyond)
                    : QStringLiteral("第 %1–%2 张").arg(m_firstBeyond).arg(m_firstBeyond + m_beyondCap - 1);
            text += QStringLiteral("\n\n另有 %1 张图片（%2）超出每次回答最多 %3 张的上限，未保留。")
                        .arg(m_beyondCap)
                        .arg(places)
                        .arg(kMaxImagesPerAnswer);
        }
        if (m_tooLarge > 0)
            text += QStringLiteral("\n\n有 %1 张图片过大（%2），已略过。")
                        .arg(m_tooLarge)
                        .arg(ImageLimits::limitsText());
        return {text, m_images};
    }

private:
    /// Names the refused addresses, the first few of them, so the user can tell what the server sent.
    QString refusedAddressesText() const
    {
        if (m_refusedAddresses.isEmpty())
            return {};
        QString named = m_refusedAddresses.mid(0, kNamedAddresses).join(QStringLiteral("、"));
        if (m_refusedAddresses.size() > kNamedAddresses)
            named += QStringLiteral(" 等 %1 个").arg(m_refusedAddresses.size());
        return QStringLiteral("不受支持的地址：%1。").arg(named);
    }

    /// Whether the next image of the answer may be taken; those past the cap are counted, not read. Once
    /// the cap is reached every later image is past it, so they are one run of places.
    bool roomForImage()
    {
        ++m_found;
        if (m_images.size() < kMaxImagesPerAnswer)
            return true;
        if (m_beyondCap++ == 0)
            m_firstBeyond = m_found;
        return false;
    }

    const ImageGenerationOptions &m_options;
    const QString &m_base64MimeType;
    QList<GeneratedImageAsset> m_images;
    QStringList m_texts;
    QSet<QString> m_takenUrls;
    int m_unreadable = 0; // images that were neither image bytes nor a web address
    QStringList m_refusedAddresses;
    int m_found = 0;       // images met so far, readable or not
    int m_beyondCap = 0;   // images past kMaxImagesPerAnswer
    int m_firstBeyond = 0; // the place of the first of them
    int m_tooLarge = 0;    // images beyond ImageLimits
};

} // namespace

QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json decodeJsonFromResponse(const QByteArray &body)
{
    const QByteArray text = body.trimmed();
    if (text.isEmpty())
        return Json::object();
    Json value;
    try {
        value = AnswerJson::parse(text);
    } catch (const MalformedAnswer &) {
        // Malformed UTF-8 is replaced rather than refused, and an unusable number read as null: parse the
        // repaired text once more. Only damaged answers pay for this round trip.
        const QByteArray repaired = withUnusableNumbersAsNull(QString::fromUtf8(text).trimmed().toUtf8());
        if (repaired.isEmpty())
            return Json::object();
        value = AnswerJson::parse(repaired);
    }
    if (value.is_object())
        return value;
    Json wrapped = Json::object();
    wrapped["data"] = std::move(value);
    return wrapped;
}

Json decodeSuccessfulResponse(int status, const QString &reasonPhrase, const QByteArray &body)
{
    Json decoded = decodeJsonFromResponse(body);
    if (status < 200 || status > 299)
        throw Failure(extractErrorMessage(status, reasonPhrase, decoded));
    return decoded;
}

const Json *extractResponseContent(const Json &body)
{
    if (isPresent(body, "data"))
        return &body["data"];
    const auto choices = body.find("choices");
    if (choices != body.end() && choices->is_array() && !choices->empty()) {
        const Json &first = choices->front();
        if (first.is_object() && first.contains("message") && first["message"].is_object() &&
            isPresent(first["message"], "content"))
            return &first["message"]["content"];
    }
    return nullptr;
}

QString extractErrorMessage(int status, const QString &reasonPhrase, const Json &body)
{
    const QString prefix = QStringLiteral("图片生成请求失败：");
    if (isPresent(body, "error")) {
        const Json &error = body["error"];
        if (error.is_object() && isPresent(error, "message"))
            return prefix + textForm(error["message"]);
        return textForm(error);
    }
    if (isPresent(body, "message"))
        return prefix + textForm(body["message"]);
    return (prefix + QStringLiteral("HTTP %1 %2").arg(status).arg(reasonPhrase)).trimmed();
}

ChatResponse parseResponseContent(const Json &content, bool hasReferenceImages,
                                  const ImageGenerationOptions &options, const QString &base64MimeType)
{
    ContentCollector collector(options, base64MimeType);
    if (content.is_string()) {
        collector.addText(textForm(content));
    } else if (content.is_array()) {
        for (const Json &element : content) {
            if (element.is_object())
                collector.addTypedPart(element);
        }
    } else if (content.is_object()) {
        collector.addEntry(content);
    } else if (!content.is_null()) {
        const QString text = textForm(content).trimmed();
        if (!text.isEmpty())
            collector.addText(text);
    }
    return collector.finish(hasReferenceImages);
}

ChatResponse parseAnswer(const Json &body, const Json &content, bool hasReferenceImages,
                         const ImageGenerationOptions &options, const QString &model)
{
    ChatResponse report;
    report.reportedSize = reportedWord(body, "size", ImageGenerationOptions::supportedSizes());
    report.reportedQuality = reportedWord(body, "quality", ImageGenerationOptions::supportedQualities());
    if (isPresent(body, "output_format") && body["output_format"].is_string())
        report.outputFormat = textForm(body["output_format"]);
    if (isPresent(body, "usage")) {
        // A model name is a short word; anything else leaves the model as the client knows it.
        const QString named = isPresent(body, "model") && body["model"].is_string()
                                  ? textForm(body["model"]).trimmed().left(kMaxModelNameLength + 1)
                                  : QString();
        const bool namesModel = !named.isEmpty() && named.size() <= kMaxModelNameLength;
        report.usage = ImageUsage::fromJson(
            QByteArray::fromStdString(body["usage"].dump(-1, ' ', false, Json::error_handler_t::replace)),
            namesModel ? named : model);
    }

    // The formats the image API writes; anything else keeps the PNG default.
    const QString format = report.outputFormat.value_or(QString()).toLower();
    const bool knownFormat = QStringList{"png", "jpeg", "webp"}.contains(format);
    ChatResponse response = parseResponseContent(
        content, hasReferenceImages, report.resolvedOptions(options),
        ImageFiles::mimeTypeForFileName(knownFormat ? QStringLiteral("image.") + format : QString()));
    response.usage = std::move(report.usage);
    response.reportedSize = std::move(report.reportedSize);
    response.reportedQuality = std::move(report.reportedQuality);
    response.outputFormat = std::move(report.outputFormat);
    return response;
}

std::optional<QString> readImageUrlFromMap(const Json &object)
{
    for (const char *name : kImageUrlMembers) {
        if (!isPresent(object, name))
            continue;
        const QString url = textForm(object[name]).trimmed();
        if (!url.isEmpty())
            return url;
    }
    return std::nullopt;
}

QStringList extractImageUrls(const QString &text)
{
    QStringList urls;
    for (auto it = imageMarkdownRegex().globalMatch(text); it.hasNext();) {
        const QString url = it.next().captured(1);
        if (!url.isEmpty())
            urls.append(url);
    }
    for (auto it = directImageUrlRegex().globalMatch(text); it.hasNext();) {
        const QString url = it.next().captured(0);
        if (!url.isEmpty())
            urls.append(url);
    }
    return urls;
}

QString stripImageMarkdown(const QString &text)
{
    QString stripped = text;
    stripped.remove(imageMarkdownRegex());
    return stripped.trimmed();
}

QString resolveFileNameFromUrl(const QString &url, const ImageGenerationOptions &options)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString path = parsed.isValid() ? parsed.path(QUrl::FullyEncoded) : QString();
    if (!path.isEmpty()) {
        const QString last = QUrl::fromPercentEncoding(path.section(u'/', -1).toUtf8()).trimmed();
        if (!last.isEmpty())
            return last;
    }
    return generatedName(options, QStringLiteral("png"));
}

QString resolveFileNameFromBytes(const ImageGenerationOptions &options, const QString &mimeType)
{
    return generatedName(options, ImageFiles::extensionForMimeType(mimeType));
}

QString resolveMimeTypeFromUrl(const QString &url)
{
    return ImageFiles::mimeTypeForUrl(url);
}

} // namespace ResponseReader
