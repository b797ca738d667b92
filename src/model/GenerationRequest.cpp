/*
 * Converts a request's route to its word and back, with the words spelled only in routeName.
 */
#include "GenerationRequest.h"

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
    using Route = GenerationRequest::Route;
    // Compares each route's own word exactly, so "Inpaint" gives nullopt; a new route must join
    // this list to be parsed.
    for (const auto route : {Route::generate, Route::inpaint, Route::outpaint}) {
        if (routeName(route) == text)
            return route;
    }
    return std::nullopt;
}
