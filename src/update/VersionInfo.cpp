/*
 * Reads a parsed version document into a struct, writes it back, lists the download addresses and
 * compares dotted version numbers. The reading helpers keep an absent member apart from one of the
 * wrong type: the first leaves the default, the second either throws or is taken as text. The
 * comparison works on plain strings, apart from the struct, and a version that cannot be parsed
 * ends as "no update" instead of an exception.
 */
#include "VersionInfo.h"

#include "Failure.h"
#include "Logging.h"
#include "VersionMetadata.h"

namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into `document` and is valid only while that lives unchanged. A member holding
// JSON null still gives a non-null pointer.
const Json *member(const Json &document, const char *name)
{
    const auto found = document.find(name);
    return found == document.end() ? nullptr : &*found;
}

QString stringMember(const Json &document, const char *name, const QString &fallback)
{
    const Json *value = member(document, name);
    if (!value)
        return fallback;
    // An explicit null is not a string either, so it throws instead of taking the fallback.
    if (!value->is_string())
        throw Failure(QStringLiteral("版本元数据字段 %1 必须是字符串。").arg(QLatin1String(name)));
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> textMember(const Json &document, const char *name)
{
    const Json *value = member(document, name);
    // Null counts as absent, which matches toJson writing null for an unset value.
    if (!value || value->is_null())
        return std::nullopt;
    return VersionMetadata::textForm(*value);
}

} // namespace

VersionInfo VersionInfo::fromJson(const Json &document)
{
    // find() on a JSON array or number simply yields end(), so without this check such a document
    // would pass as all defaults.
    if (!document.is_object())
        throw Failure(QStringLiteral("版本元数据必须是 JSON 对象。"));
    VersionInfo info;
    info.version = stringMember(document, "version", info.version);
    info.downloadUrl = stringMember(document, "downloadUrl", info.downloadUrl);
    info.releaseNotes = stringMember(document, "releaseNotes", info.releaseNotes);
    if (const Json *forced = member(document, "isForced")) {
        if (!forced->is_boolean())
            throw Failure(QStringLiteral("版本元数据字段 isForced 必须是布尔值。"));
        info.isForced = forced->get<bool>();
    }
    // Unlike the members above, mirrors of the wrong type are skipped without a Failure.
    if (const Json *mirrors = member(document, "mirrorUrls"); mirrors && mirrors->is_array()) {
        for (const Json &mirror : *mirrors) {
            const QString text = VersionMetadata::textForm(mirror);
            if (!text.trimmed().isEmpty())
                info.mirrorUrls.append(text);
        }
    }
    info.sha256 = textMember(document, "sha256");
    info.signature = textMember(document, "signature");
    return info;
}

Json VersionInfo::toJson() const
{
    Json mirrors = Json::array();
    for (const QString &mirror : mirrorUrls)
        mirrors.push_back(mirror.toStdString());
    const auto optionalText = [](const std::optional<QString> &text) {
        return text ? Json(text->toStdString()) : Json(nullptr);
    };
    return Json{{"version", version.toStdString()},
                {"downloadUrl", downloadUrl.toStdString()},
                {"mirrorUrls", mirrors},
                {"sha256", optionalText(sha256)},
                {"signature", optionalText(signature)},
                {"releaseNotes", releaseNotes.toStdString()},
                {"isForced", isForced}};
}

QStringList VersionInfo::downloadCandidates() const
{
    QStringList candidates;
    for (const QString &address : QStringList{downloadUrl} + mirrorUrls) {
        const QString trimmed = address.trimmed();
        // Comparison is on the trimmed text: "a", " a " and "b" give "a", "b".
        if (!trimmed.isEmpty() && !candidates.contains(trimmed))
            candidates.append(trimmed);
    }
    return candidates;
}

namespace Versions {

QList<qint64> parseVersion(const QString &text)
{
    QList<qint64> numbers;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
        QString digits;
        for (const QChar c : piece) {
            // Digits on both sides of a dropped character join up: "v1.2-3" gives 1 and 23.
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        }
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        // Fails for a piece without digits, as in "1..2", and for a number beyond 64 bits.
        if (!ok)
            throw Failure(QStringLiteral("无法解析版本号 \"%1\"。").arg(text));
        numbers.append(number);
    }
    return numbers;
}

int compareVersions(const QList<qint64> &a, const QList<qint64> &b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // value() supplies 0 past the end of the shorter list, where operator[] would be out of
        // range.
        const qint64 left = a.value(i, 0);
        const qint64 right = b.value(i, 0);
        if (left != right)
            return left > right ? 1 : -1;
    }
    return 0;
}

bool isUpdateAvailable(const QString &version, const QString &current)
{
    try {
        return compareVersions(parseVersion(version), parseVersion(current)) == 1;
    } catch (...) {
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("版本比较错误: ") + failureText(std::current_exception());
        return false;
    }
}

} // namespace Versions
