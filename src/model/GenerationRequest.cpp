#include "GenerationRequest.h"

namespace {

constexpr GenerationRequest::Route kRoutes[] = {GenerationRequest::Route::generate,
                                                GenerationRequest::Route::inpaint,
                                                GenerationRequest::Route::outpaint};

} // namespace

QString routeName(GenerationRequest::Route route)
{
    switch (route) {
    case GenerationRequest::Route::generate:
        return QStringLiteral("generate");
    case GenerationRequest::Route::inpaint:
        return QStringLiteral("inpaint");
    case GenerationRequest::Route::outpaint:
        return QStringLiteral("outpaint");
    }
    return QStringLiteral("generate");
}

std::optional<GenerationRequest::Route> parseRoute(const QString &text)
{
    for (const auto route : kRoutes) {
        if (routeName(route) == text)
            return route;
    }
    return std::nullopt;
}
