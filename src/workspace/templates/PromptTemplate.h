#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

/// One ready-made prompt of a category file.
struct PromptTemplateItem
{
    QString title;
    QString prompt;
    std::optional<QString> summary;
    std::optional<QString> coverUrl;
    std::optional<QString> source;

    /// Missing or null members take their defaults; a member of another type throws Failure.
    static PromptTemplateItem fromJson(const nlohmann::ordered_json &object);
    /// The card's text: the summary as given (even when empty), else the prompt.
    QString cardText() const { return summary.value_or(prompt); }
};

/// One entry of the category index: its chip title, description and the file holding its templates.
struct PromptTemplateCategory
{
    std::optional<QString> id;
    QString title;
    QString description;
    QString file;

    /// Missing or null members take their defaults; a member of another type throws Failure.
    static PromptTemplateCategory fromJson(const nlohmann::ordered_json &object);
};

/// The two kinds of shipped template files.
///
/// Both are a JSON object holding one array; entries that are not objects are skipped, and anything
/// else out of shape (not JSON, another root, a member of the wrong type) fails the whole file.
namespace PromptTemplateFiles {

/// index.json: {"categories": [...]}.
QList<PromptTemplateCategory> decodeIndex(const QByteArray &json);
/// A category file: {"items": [...]}.
QList<PromptTemplateItem> decodeTemplates(const QByteArray &json);

} // namespace PromptTemplateFiles
