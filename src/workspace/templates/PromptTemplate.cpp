/*
 * Decodes the library's two kinds of JSON file into records. Both go through decodeList(), which
 * checks the root and the array and leaves each entry to the record type's static fromJson(). A
 * Failure thrown for one member passes through uncaught, so the caller gets no partial list.
 */
#include "PromptTemplate.h"

#include "Failure.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

/// A text member: nullopt when absent or null; a member of any other type fails the file.
std::optional<QString> optionalText(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw Failure(QStringLiteral("模板文件的“%1”不是文本。").arg(QLatin1String(key)));
    return QString::fromStdString(it->get_ref<const std::string &>());
}

// For fields where absent, null and "" mean the same; the others keep the difference through
// optionalText().
QString text(const ordered_json &object, const char *key)
{
    return optionalText(object, key).value_or(QString());
}

/// The objects of the root's array member `key`; an absent or null member is an empty list.
template <typename Record> QList<Record> decodeList(const QByteArray &json, const char *key)
{
    // The last argument turns parse exceptions off: broken JSON comes back as a discarded value
    // and shares the Failure below with a root that is not an object.
    const ordered_json root = ordered_json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        throw Failure(QStringLiteral("模板文件不是有效的 JSON 对象。"));
    const auto it = root.find(key);
    if (it == root.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw Failure(QStringLiteral("模板文件的“%1”不是列表。").arg(QLatin1String(key)));
    QList<Record> records;
    for (const ordered_json &entry : *it) {
        // An array of "x" and one object gives a list of one.
        if (entry.is_object())
            records.append(Record::fromJson(entry));
    }
    return records;
}

} // namespace

PromptTemplateItem PromptTemplateItem::fromJson(const ordered_json &object)
{
    // `summary` stays optional because cardText() falls back to the prompt only when it is
    // missing; a summary of "" is shown as empty.
    return {.title = text(object, "title"),
            .prompt = text(object, "prompt"),
            .summary = optionalText(object, "summary"),
            .coverUrl = optionalText(object, "coverUrl"),
            .source = optionalText(object, "source")};
}

PromptTemplateCategory PromptTemplateCategory::fromJson(const ordered_json &object)
{
    return {.id = optionalText(object, "id"),
            .title = text(object, "title"),
            .description = text(object, "description"),
            .file = text(object, "file")};
}

namespace PromptTemplateFiles {

QList<PromptTemplateCategory> decodeIndex(const QByteArray &json)
{
    return decodeList<PromptTemplateCategory>(json, "categories");
}

QList<PromptTemplateItem> decodeTemplates(const QByteArray &json)
{
    return decodeList<PromptTemplateItem>(json, "items");
}

} // namespace PromptTemplateFiles
