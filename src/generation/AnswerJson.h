#pragma once

#include "Failure.h"

#include <nlohmann/json.hpp>

#include <QByteArrayView>

using Json = nlohmann::ordered_json;

/// An answer that is not JSON.
class MalformedAnswer : public Failure
{
public:
    MalformedAnswer() : Failure(QStringLiteral("接口返回的内容不是有效的 JSON，无法解析。")) {}
};

/// Reads the JSON text of an answer into a document.
namespace AnswerJson {

/// Containers nested deeper than this are refused while the text is read: every step that later walks a
/// document (copying, printing, destroying) recurses once per level.
constexpr int kMaxDepth = 256;

/// The document `text` holds. Throws MalformedAnswer for anything the JSON reader refuses (its own text
/// names library internals and quotes the answer, so it is not passed on), Failure for nesting deeper than
/// kMaxDepth.
Json parse(QByteArrayView text);

} // namespace AnswerJson
