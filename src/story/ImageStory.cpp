/*
 * Turns the record of how a picture was made into JSON, back from JSON, and into lines of text for
 * reading. parentsOf() reduces links to the parents that can still be named, toJson() and
 * fromJson() carry them along with the texts, and readableText() prints them through
 * Parent::label(). The two JSON methods must stay in step: a text member written by one is
 * required by the other.
 */
#include "ImageStory.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

/// The text member `key` of `object`; nullopt when it is missing or not text.
std::optional<QString> textMember(const Json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<qint64> idMember(const Json &object, const char *key)
{
    const auto found = object.find(key);
    // Strict about the type: 3 is accepted, while 3.0 and "3" count as missing.
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<qint64>();
}

} // namespace

QByteArray ImageStory::toJson(bool asciiOnly) const
{
    Json parentList = Json::array();
    for (const Parent &parent : parents) {
        Json item{{"relation", utf8(parent.relation)}};
        if (parent.imageId)
            item["imageId"] = *parent.imageId;
        // The index says which picture of a message is meant, so it is written only together with
        // messageId.
        if (parent.messageId) {
            item["messageId"] = *parent.messageId;
            item["index"] = parent.index;
        }
        parentList.push_back(std::move(item));
    }
    const Json json{{"app", "Velora"},
                    {"version", kVersion},
                    {"prompt", utf8(prompt)},
                    {"model", utf8(model)},
                    {"requestedSize", utf8(requestedSize)},
                    {"actualSize", utf8(actualSize)},
                    {"quality", utf8(quality)},
                    {"createdAt", utf8(createdAt)},
                    {"sessionTitle", utf8(sessionTitle)},
                    {"parents", std::move(parentList)}};
    return QByteArray::fromStdString(json.dump(-1, ' ', asciiOnly));
}

std::optional<ImageStory> ImageStory::fromJson(QByteArrayView json)
{
    const Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    // A syntax error ends here too, because a discarded value is not an object. A missing marker
    // or version compares as nullopt and never matches, and any version other than kVersion is
    // turned away.
    if (!object.is_object() || textMember(object, "app") != QStringLiteral("Velora") ||
        idMember(object, "version") != kVersion)
        return std::nullopt;
    ImageStory story;
    // Pairs each key with the field of `story` it fills. A new text field needs an entry here as
    // well as in toJson().
    const std::pair<const char *, QString *> texts[] = {{"prompt", &story.prompt},
                                                        {"model", &story.model},
                                                        {"requestedSize", &story.requestedSize},
                                                        {"actualSize", &story.actualSize},
                                                        {"quality", &story.quality},
                                                        {"createdAt", &story.createdAt},
                                                        {"sessionTitle", &story.sessionTitle}};
    for (const auto &[key, target] : texts) {
        const std::optional<QString> value = textMember(object, key);
        // The member must be present and be text, but it may be empty.
        if (!value)
            return std::nullopt;
        *target = *value;
    }
    const auto parentList = object.find("parents");
    // A picture without parents still needs an empty array; a missing list is refused.
    if (parentList == object.end() || !parentList->is_array())
        return std::nullopt;
    for (const Json &item : *parentList) {
        if (!item.is_object())
            return std::nullopt;
        Parent parent;
        // Inside a parent the members are optional, unlike the texts above: a missing relation
        // reads as empty, a missing id as none and a missing index as 0.
        parent.relation = textMember(item, "relation").value_or(QString());
        parent.imageId = idMember(item, "imageId");
        parent.messageId = idMember(item, "messageId");
        parent.index = int(idMember(item, "index").value_or(0));
        story.parents.append(parent);
    }
    return story;
}

QString ImageStory::Parent::label() const
{
    // The index counts from 0 and is shown from 1: message 12 with index 0 reads "消息 12 第 1 张",
    // while image id 7 reads "#7".
    return imageId ? QStringLiteral("#%1").arg(*imageId)
                   : QStringLiteral("消息 %1 第 %2 张").arg(messageId.value_or(0)).arg(index + 1);
}

QList<ImageStory::Parent> ImageStory::parentsOf(const QList<ImageLink> &links)
{
    QList<Parent> parents;
    for (const ImageLink &link : links) {
        // Skips links that are gone or hold no image; the dereference below depends on this test.
        if (link.gone || !link.image)
            continue;
        const StoredImageRef &image = *link.image;
        // The generated image's id is preferred, and message and index are used only without one,
        // so a parent made here never carries both.
        parents.append(
            image.generatedImageId
                ? Parent{imageRelationName(link.relation), image.generatedImageId, std::nullopt, 0}
                : Parent{imageRelationName(link.relation), std::nullopt, image.messageId, image.index});
    }
    return parents;
}

QString ImageStory::readableText() const
{
    QStringList lines{QStringLiteral("提示词：") + prompt};
    // Only the model and source lines are left out when empty; the other labels are printed even
    // with nothing after them.
    if (!model.isEmpty())
        lines << QStringLiteral("模型：") + model;
    lines << QStringLiteral("请求尺寸：") + requestedSize << QStringLiteral("实际尺寸：") + actualSize
          << QStringLiteral("质量：") + quality << QStringLiteral("生成时间：") + createdAt
          << QStringLiteral("会话：") + sessionTitle;
    if (!parents.isEmpty()) {
        QStringList ids;
        for (const Parent &parent : parents)
            ids << parent.label();
        // Parents share one line, such as "来源图片：#7、消息 12 第 1 张".
        lines << QStringLiteral("来源图片：") + ids.join(QStringLiteral("、"));
    }
    lines << QStringLiteral("由 Velora 生成");
    return lines.join(QLatin1Char('\n'));
}
