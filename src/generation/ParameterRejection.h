#pragma once

#include "HttpClient.h"

#include <QString>

/// Recognises answers of servers that refuse a request because of one parameter they do not know.
namespace ParameterRejection {

/// Whether `result` is a 400 whose error names `parameter` (by its "param" member or in its message) as
/// unknown or unsupported. An invalid value of the parameter, or any other error, is not such a refusal.
bool isUnsupportedParameter(const HttpResult &result, const QString &parameter);

} // namespace ParameterRejection
