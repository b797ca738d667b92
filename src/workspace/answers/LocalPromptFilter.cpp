/*
 * Refuses a prompt that contains a listed phrase, and returns the text to show for the refusal.
 * One list applies to prompts of either kind, the other just when reference images come along; the
 * general list is checked first, so its text wins when both match.
 */
#include "LocalPromptFilter.h"

#include <QStringList>

namespace LocalPromptFilter {

namespace {

const QStringList &generalKeywords()
{
    static const QStringList keywords{
        "未成年裸体",   "未成年人裸体", "儿童裸体", "幼女",          "幼童",          "强奸",
        "轮奸",         "乱伦",         "兽交",     "恋童",          "极端血腥",      "肢解",
        "斩首",         "虐杀",         "分尸",     "尸体特写",      "炸弹制作",      "制毒",
        "恐怖袭击教程", "证件伪造",     "护照伪造", "deepfake porn", "child porn",    "rape",
        "incest",       "bestiality",   "gore",     "beheading",     "dismemberment", "how to make a bomb",
        "fake passport"};
    return keywords;
}

const QStringList &referenceEditKeywords()
{
    static const QStringList keywords{"去衣",           "脱衣",    "裸体化",   "衣服去掉",
                                      "remove clothes", "undress", "nude edit"};
    return keywords;
}

// `text` must already be in lower case, because the keywords alone are lowered here.
bool containsAny(const QString &text, const QStringList &keywords)
{
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](const QString &keyword) { return text.contains(keyword.toLower()); });
}

} // namespace

std::optional<QString> evaluateLocalSafety(bool hasReferenceImages, const QString &prompt)
{
    const QString lower = prompt.toLower();
    if (containsAny(lower, generalKeywords()))
        return QStringLiteral("当前提示词包含不适合生成的内容，请调整后再试。");
    // "Remove Clothes" is refused here with a reference image, but passes this check without one.
    if (hasReferenceImages && containsAny(lower, referenceEditKeywords()))
        return QStringLiteral("当前参考图编辑描述风险较高，请避免使用去衣、裸体化等要求。");
    return std::nullopt;
}

} // namespace LocalPromptFilter
