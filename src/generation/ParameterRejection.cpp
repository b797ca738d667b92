/*
 * Collects the error texts from a 400 answer's JSON, whichever of three shapes the error has, then
 * looks in them for two things together: the parameter's name and a word calling it unknown or
 * unsupported.
 */
#include "ParameterRejection.h"

#include "ResponseReader.h"

#include <algorithm>

namespace ParameterRejection {

namespace {

/// Error bodies that name a parameter are short; anything longer is not read on the UI thread.
constexpr qsizetype kMaxErrorBody = 64 * 1024;

// A member that is absent or not a string, such as "param": null, gives an empty string;
// get<std::string>() would throw on it.
QString stringMember(const Json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool saysUnsupported(const QString &text)
{
    static const QStringList words{"unknown",      "unsupported", "not supported", "unrecognized",
                                   "unrecognised", "not allowed", "not permitted"};
    return std::any_of(words.begin(), words.end(),
                       [&text](const QString &word) { return text.contains(word, Qt::CaseInsensitive); });
}

} // namespace

bool isUnsupportedParameter(const HttpResult &result, const QString &parameter)
{
    if (result.status != 400 || result.body.size() > kMaxErrorBody)
        return false;
    Json body;
    try {
        body = ResponseReader::decodeJsonFromResponse(result.body);
    } catch (const Failure &) {
        return false;
    }
    QString message;
    QString param;
    QString code;
    const Json error = body.value("error", Json());
    if (error.is_object()) {
        message = stringMember(error, "message");
        param = stringMember(error, "param");
        code = stringMember(error, "code");
    } else if (error.is_string()) {
        message = QString::fromStdString(error.get<std::string>());
    } else {
        message = stringMember(body, "message") + u' ' + stringMember(body, "detail");
    }
    const bool named = param == parameter || message.contains(parameter);
    // Naming the parameter is not enough: for "stream", the code "unknown_parameter" with param
    // "stream" matches, while the message "Invalid value for stream" has none of the words and
    // gives false.
    return named && (saysUnsupported(code) || saysUnsupported(message));
}

} // namespace ParameterRejection
